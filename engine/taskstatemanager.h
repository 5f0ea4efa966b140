#pragma once

#include "framework/core/hnhash.h"

#include <QString>

namespace ZR {

// Where elements learn the task state of a tash. The task manager answers;
// elements derive their own state from its answers and from their inputs.
class TaskStateManager
{
public:
    // Fixed underlying type: stored values outside the list stay well defined
    // and read as "Unknown".
    enum State : int { Unknown = 0, Running = 1, Error = 2, Complete = 3, Waiting = 4, Ready = 5 };

    virtual ~TaskStateManager() = default;

    virtual State state(const Tash &tash) const = 0;

    static QString stateName(State state)
    {
        switch (state) {
        case Running:
            return QStringLiteral("Running");
        case Error:
            return QStringLiteral("Error");
        case Complete:
            return QStringLiteral("Complete");
        case Waiting:
            return QStringLiteral("Waiting");
        case Ready:
            return QStringLiteral("Ready");
        case Unknown:
        default:
            return QStringLiteral("Unknown");
        }
    }
};

} // namespace ZR
