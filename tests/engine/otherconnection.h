/*
 * Other opens its own connection with a 10-second busy timeout, so its writes wait out the
 * engine's locks instead of failing at once. Statements are built as text: quoted() turns a
 * QString into an SQL literal, exec() runs it, and rows() and value() read results back as strings
 * that tests compare directly. addModel() and addJob() insert whole rows by position, so they
 * follow the column order of the Model and Job tables.
 */
#pragma once

// The test's own SQLite connection to a job database, apart from the engine's:
// it plays the other programs that read and fill the tables.

#include "framework/core/hnhash.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <sqlite3.h>

namespace Test {

inline QString quoted(const QString &text)
{
    // Each single quote is doubled, then the text is wrapped in quotes: it's becomes 'it''s'.
    QString escaped = text;
    return QLatin1Char('\'') + escaped.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

// Another program's connection to the job database.
class Other
{
public:
    explicit Other(const QString &path)
    {
        sqlite3_open(path.toUtf8().constData(), &m_db);
        sqlite3_busy_timeout(m_db, 10000);
    }
    ~Other() { sqlite3_close(m_db); }
    Other(const Other &) = delete;
    Other &operator=(const Other &) = delete;

    bool exec(const QString &sql)
    {
        char *error = nullptr;
        const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
        // On failure the SQLite message is logged and false is returned; error stays null on
        // success, and sqlite3_free accepts null.
        if (rc != SQLITE_OK)
            qWarning("sqlite: %s", error);
        sqlite3_free(error);
        return rc == SQLITE_OK;
    }

    // Every row, its columns joined by "|", NULL as "NULL".
    QStringList rows(const QString &sql)
    {
        QStringList result;
        sqlite3_stmt *stmt = nullptr;
        // Only the first statement of sql is compiled. A prepare error comes back as a single row
        // naming it, so a comparison of rows shows the message.
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            return {QStringLiteral("prepare failed: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db)))};
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList columns;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                if (sqlite3_column_type(stmt, c) == SQLITE_NULL)
                    columns << QStringLiteral("NULL");
                else
                    columns << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)));
            }
            result << columns.join(QLatin1Char('|'));
        }
        sqlite3_finalize(stmt);
        return result;
    }

    QString value(const QString &sql)
    {
        const QStringList r = rows(sql);
        // Gives a null QString when the query returns no rows; otherwise only the first row,
        // joined as rows() joins it.
        return r.isEmpty() ? QString() : r.first();
    }

    bool addModel(const QString &name, const HN::Hash &mash)
    {
        // The hash goes in as hex, which has no quote to escape.
        return exec(QStringLiteral("INSERT INTO Model VALUES (%1, '%2');").arg(quoted(name), mash.toHex()));
    }

    // Timestamps in milliseconds.
    bool addJob(const QString &model, const QString &vertex, int priority, bool paused, qint64 timestamp)
    {
        // The last two columns are left NULL.
        return exec(QStringLiteral("INSERT INTO Job VALUES (%1, %2, %3, %4, %5, NULL, NULL);")
                        .arg(quoted(model), quoted(vertex))
                        .arg(priority)
                        .arg(paused ? 1 : 0)
                        .arg(timestamp));
    }

private:
    sqlite3 *m_db = nullptr;
};

} // namespace Test
