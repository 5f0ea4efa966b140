#pragma once

#include <QString>

// One configuration key: its text and its typed default (bool, int or
// QString). The system's keys are constant globals (framework/core/hnsettings.h);
// a reader asks the settings store when it exists and takes the default otherwise.
template <typename T>
struct HNSetting
{
    QString key;
    T defaultValue;
};
