#pragma once

#include <QtGlobal>

namespace HN {

// What the framework needs of the operating system, in one place: thread
// identity and priority, and physical memory figures.
namespace Platform {

// The kernel's id of the calling thread.
quint32 currentThreadId();

struct MemoryStatus
{
    quint64 available = 0;
    quint64 total = 0;
};

// From /proc/meminfo (MemAvailable, MemTotal), falling back to sysinfo().
MemoryStatus memoryStatus();

// Thread priorities on the scale the system's tasks use: -15 idle, -1 below
// normal, 0 normal, 1 above normal, 15 time critical. Best effort: the value
// is always recorded for the thread, and applied as a nice value where the
// kernel allows it (an unprivileged thread cannot raise its priority).
void setCurrentThreadPriority(int priority);
int currentThreadPriority();

} // namespace Platform
} // namespace HN
