#include "framework/platform/hnplatform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace HN::Platform {

namespace {
thread_local int t_priority = 0;

int niceFor(int priority)
{
    if (priority <= -15)
        return 19;
    if (priority < 0)
        return 5;
    if (priority == 0)
        return 0;
    if (priority < 15)
        return -5;
    return -20;
}
} // namespace

quint32 currentThreadId()
{
    return static_cast<quint32>(::gettid());
}

MemoryStatus memoryStatus()
{
    MemoryStatus status;
    if (FILE *file = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        bool haveAvailable = false;
        bool haveTotal = false;
        while (std::fgets(line, sizeof line, file)) {
            unsigned long long kib = 0;
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
                status.available = quint64(kib) * 1024;
                haveAvailable = true;
            } else if (std::sscanf(line, "MemTotal: %llu kB", &kib) == 1) {
                status.total = quint64(kib) * 1024;
                haveTotal = true;
            }
        }
        std::fclose(file);
        if (haveAvailable && haveTotal)
            return status;
    }
    struct sysinfo info;
    if (::sysinfo(&info) == 0) {
        status.available = quint64(info.freeram + info.bufferram) * info.mem_unit;
        status.total = quint64(info.totalram) * info.mem_unit;
    }
    return status;
}

// Whether this process may bring a thread back to nice 0 after lowering it.
// Without that, a low-priority task would leave its pool thread slow for good.
bool canReturnToNormal()
{
    if (::geteuid() == 0)
        return true;
    struct rlimit limit;
    return ::getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur >= 20;
}

void setCurrentThreadPriority(int priority)
{
    t_priority = priority;
    const int nice = niceFor(priority);
    if (nice > 0 && !canReturnToNormal())
        return;
    // Linux keeps a nice value per thread; raising above normal without
    // privilege fails (EACCES), which is expected and ignored.
    const int saved = errno;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
    errno = saved;
}

int currentThreadPriority()
{
    return t_priority;
}

} // namespace HN::Platform
