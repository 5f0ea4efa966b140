#pragma once

// Log helper shared by the transports; the message is built only when the
// line is enabled.

#include "framework/core/hnlogger.h"

#include <utility>

namespace TQ {

template <typename Message>
void netLog(int system, HN::Logger::Level level, Message &&message)
{
    if (HN::Logger *log = HN::Logger::instance())
        log->log(system, level, std::forward<Message>(message));
}

} // namespace TQ
