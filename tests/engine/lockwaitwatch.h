#pragma once

// Tells when a connection waits for a lock that another one holds. SQLite's
// busy handler sleeps through the connection's VFS; while the watch lives,
// connections opened from then on get one that reports each such sleep. A
// test can so hold its lock exactly until the write under test waits for it.

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Test {

class LockWaitWatch
{
public:
    LockWaitWatch()
    {
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.base = sqlite3_vfs_find(nullptr);
        // The base methods read only what the copy keeps (sizes, app data).
        s.vfs = *s.base;
        s.vfs.zName = "test-lock-wait-watch";
        s.vfs.xSleep = &LockWaitWatch::onSleep;
        s.sleeps = 0;
        s.stopped = false;
        sqlite3_vfs_register(&s.vfs, 1);
    }
    // Connections opened under the watch must be closed first.
    ~LockWaitWatch() { sqlite3_vfs_unregister(&state().vfs); }
    LockWaitWatch(const LockWaitWatch &) = delete;
    LockWaitWatch &operator=(const LockWaitWatch &) = delete;

    // True once a connection has slept for a lock; false when stop() came
    // first or timeoutMs passed.
    bool waitForWaiting(int timeoutMs = 30000) const
    {
        State &s = state();
        std::unique_lock<std::mutex> lock(s.mutex);
        s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&s] { return s.sleeps > 0 || s.stopped; });
        return s.sleeps > 0;
    }

    // Ends waitForWaiting(): what it waits for will not come any more.
    void stop()
    {
        State &s = state();
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.stopped = true;
        }
        s.changed.notify_all();
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        sqlite3_vfs *base = nullptr;
        sqlite3_vfs vfs{};
        int sleeps = 0;
        bool stopped = false;
    };

    static State &state()
    {
        static State s;
        return s;
    }

    static int onSleep(sqlite3_vfs *, int microseconds)
    {
        State &s = state();
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            ++s.sleeps;
        }
        s.changed.notify_all();
        return s.base->xSleep(s.base, microseconds);
    }
};

} // namespace Test
