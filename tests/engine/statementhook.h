#pragma once

// Runs a function once, on the engine's own thread, just as the first
// statement whose text starts with a given prefix begins to run on any
// SQLite connection opened after install(). SQLite reports the statement
// before it takes its read lock, so what the function commits through
// another connection lies exactly between that statement and the ones
// before it: a race played out without timing.

#include <QString>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace Test {

class StatementHook
{
public:
    StatementHook(const QString &prefix, std::function<void()> action)
    {
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.prefix = prefix.toUtf8();
        s.action = std::move(action);
        s.fired = false;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StatementHook::onOpen));
    }

    ~StatementHook()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&StatementHook::onOpen));
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.action = nullptr;
    }

    StatementHook(const StatementHook &) = delete;
    StatementHook &operator=(const StatementHook &) = delete;

    bool fired() const { return state().fired; }

private:
    struct State
    {
        std::mutex mutex;
        QByteArray prefix;
        std::function<void()> action;
        std::atomic<bool> fired{false};
    };

    static State &state()
    {
        static State s;
        return s;
    }

    static int onOpen(sqlite3 *db, const char **, const void *)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementHook::onStatement, nullptr);
        return SQLITE_OK;
    }

    static int onStatement(unsigned, void *, void *statement, void *)
    {
        State &s = state();
        const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
        std::function<void()> action;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.fired || !s.action || !sql || !QByteArray(sql).startsWith(s.prefix))
                return 0;
            s.fired = true;
            action = s.action;
        }
        action();
        return 0;
    }
};

} // namespace Test
