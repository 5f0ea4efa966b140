/*
 * Builds the one fixed table of net-loss rows on first call and hands every caller a reference to
 * that same array. Each row ties a loss column to the middle part of its setting and check box
 * names, its check box text, a cell of the settings dialog's grids, and the addresses of its four
 * bool settings. Entry::setting picks between those four.
 */
#include "workbench/netlosskeys.h"

#include "framework/core/hnsettings.h"

namespace S = HN::Settings;
using ZR::LossFile;

const std::array<NetLossKeys::Entry, LossFile::LossColumnCount> &NetLossKeys::entries()
{
    // A function-local static, so the table is built once, on first use. The grid cells fill a 3
    // by 4 grid, each cell used once: row 0 holds Subject, Layer, Tax and Brokerage in columns 0
    // to 3, and row 2 holds User Loss 2 to 5.
    static const std::array<Entry, LossFile::LossColumnCount> table{{
        {LossFile::Subject, "Subject", "Subject", 0, 0, &S::LossViewSubjectSubjectAdd,
         &S::LossViewSubjectSubjectSubtract, &S::LossViewLayerSubjectAdd, &S::LossViewLayerSubjectSubtract},
        {LossFile::Layer, "Layer", "Layer", 0, 1, &S::LossViewSubjectLayerAdd, &S::LossViewSubjectLayerSubtract,
         &S::LossViewLayerLayerAdd, &S::LossViewLayerLayerSubtract},
        {LossFile::RIP, "RIP", "RIP", 1, 2, &S::LossViewSubjectRIPAdd, &S::LossViewSubjectRIPSubtract,
         &S::LossViewLayerRIPAdd, &S::LossViewLayerRIPSubtract},
        {LossFile::Brokerage, "Brokerage", "Brokerage", 0, 3, &S::LossViewSubjectBrokerageAdd,
         &S::LossViewSubjectBrokerageSubtract, &S::LossViewLayerBrokerageAdd, &S::LossViewLayerBrokerageSubtract},
        {LossFile::Tax, "Tax", "Tax", 0, 2, &S::LossViewSubjectTaxAdd, &S::LossViewSubjectTaxSubtract,
         &S::LossViewLayerTaxAdd, &S::LossViewLayerTaxSubtract},
        {LossFile::Premium, "Premium", "Premium", 1, 1, &S::LossViewSubjectPremiumAdd,
         &S::LossViewSubjectPremiumSubtract, &S::LossViewLayerPremiumAdd, &S::LossViewLayerPremiumSubtract},
        {LossFile::Bonus, "Bonus", "Bonus", 1, 0, &S::LossViewSubjectBonusAdd, &S::LossViewSubjectBonusSubtract,
         &S::LossViewLayerBonusAdd, &S::LossViewLayerBonusSubtract},
        {LossFile::UserLoss1, "User1", "User Loss 1", 1, 3, &S::LossViewSubjectUser1Add,
         &S::LossViewSubjectUser1Subtract, &S::LossViewLayerUser1Add, &S::LossViewLayerUser1Subtract},
        {LossFile::UserLoss2, "User2", "User Loss 2", 2, 0, &S::LossViewSubjectUser2Add,
         &S::LossViewSubjectUser2Subtract, &S::LossViewLayerUser2Add, &S::LossViewLayerUser2Subtract},
        {LossFile::UserLoss3, "User3", "User Loss 3", 2, 1, &S::LossViewSubjectUser3Add,
         &S::LossViewSubjectUser3Subtract, &S::LossViewLayerUser3Add, &S::LossViewLayerUser3Subtract},
        {LossFile::UserLoss4, "User4", "User Loss 4", 2, 2, &S::LossViewSubjectUser4Add,
         &S::LossViewSubjectUser4Subtract, &S::LossViewLayerUser4Add, &S::LossViewLayerUser4Subtract},
        {LossFile::UserLoss5, "User5", "User Loss 5", 2, 3, &S::LossViewSubjectUser5Add,
         &S::LossViewSubjectUser5Subtract, &S::LossViewLayerUser5Add, &S::LossViewLayerUser5Subtract},
    }};
    return table;
}
