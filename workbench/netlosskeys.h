#pragma once

#include "framework/core/hnsetting.h"
#include "loss/lossfile.h"

#include <QString>

#include <array>

// Which loss columns make up the loss viewer's net loss: one entry per loss
// column, with its four settings (added or subtracted, for files with layer
// losses and for files with subject losses only). The settings dialog edits
// them, the loss viewer reads them.
class NetLossKeys
{
public:
    struct Entry
    {
        ZR::LossFile::LossColumn column;
        const char *keyPart;  // "RIP", "User1": the middle of the key
        const char *boxText;  // the settings dialog's check box text
        int gridRow;          // the check box's place in the dialog's grids
        int gridColumn;
        const HNSetting<bool> *subjectAdd;
        const HNSetting<bool> *subjectSubtract;
        const HNSetting<bool> *layerAdd;
        const HNSetting<bool> *layerSubtract;

        const HNSetting<bool> &setting(bool layer, bool add) const
        {
            return layer ? (add ? *layerAdd : *layerSubtract) : (add ? *subjectAdd : *subjectSubtract);
        }
    };

    // In loss column order, 0 to 11.
    static const std::array<Entry, ZR::LossFile::LossColumnCount> &entries();
};
