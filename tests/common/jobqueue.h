#pragma once

// The outside program that queues jobs for the engine, as the engine tests
// and the engine benchmark play it: its own connection to the job database,
// bound values. The engine makes the database and its tables first.

#include "framework/core/hnhash.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QStringList>
#include <QThread>

#include <sqlite3.h>

#include <functional>

class JobWriter
{
public:
    explicit JobWriter(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_db, 10000);
    }
    ~JobWriter() { sqlite3_close(m_db); }
    JobWriter(const JobWriter &) = delete;
    JobWriter &operator=(const JobWriter &) = delete;

    bool addModel(const QString &name, const HN::Hash &mash)
    {
        return run("INSERT INTO Model (name, mash) VALUES (?1, ?2);", {name, mash.toHex()});
    }
    // An empty vertex is a job for the whole model.
    bool addJob(const QString &model, const QString &vertex)
    {
        return run("INSERT INTO Job (model, vertex, priority, paused, timestamp) VALUES (?1, ?2, 1, 0, ?3);",
                   {model, vertex, QString::number(QDateTime::currentMSecsSinceEpoch())});
    }

    // Each row's columns joined by "|".
    QStringList rows(const char *sql)
    {
        QStringList out;
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList columns;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                columns << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)));
            out << columns.join(QLatin1Char('|'));
        }
        sqlite3_finalize(stmt);
        out.sort();
        return out;
    }

private:
    bool run(const char *sql, const QStringList &values)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return false;
        for (int i = 0; i < values.size(); ++i) {
            const QByteArray text = values[i].toUtf8();
            sqlite3_bind_text(stmt, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_finalize(stmt);
        return ok;
    }

    sqlite3 *m_db = nullptr;
};

// Polls until the engine's threads make the condition true; false on timeout.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}
