/*
 * Implements the SQLite helpers. doExec runs a script statement by statement, and prepareSelect
 * compiles queries for the select templates. Each getColumn overload converts one column and
 * returns the next index, so readRecord can chain them across a record's fields. Every failure
 * path logs through handleError, which reads the connection's last message; it therefore runs
 * before the statement is finalized.
 */
#include "framework/db/hnschematools.h"

#include <QStringList>

namespace HNSchemaTools {

namespace {
sqlite3_stmt *prepare(const QString &sql, sqlite3 *db, bool *ok)
{
    sqlite3_stmt *stmt = nullptr;
    *ok = sqlite3_prepare16_v3(db, sql.utf16(), -1, 0, &stmt, nullptr) == SQLITE_OK;
    return stmt;
}

QString columnText(sqlite3_stmt *stmt, int column)
{
    const void *text = sqlite3_column_text16(stmt, column);
    // SQLite returns null for a NULL column, which is read here as a null QString.
    return text ? QString::fromUtf16(static_cast<const char16_t *>(text)) : QString();
}
} // namespace

bool doExec(const QString &script, sqlite3 *db)
{
    const QStringList parts = script.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part.trimmed().isEmpty())
            continue;
        bool ok = false;
        sqlite3_stmt *stmt = prepare(part, db, &ok);
        if (!ok) {
            handleError(QStringLiteral("doExec"), db);
            return false;
        }
        // A part holding only a comment compiles to no statement: nothing to run.
        if (!stmt)
            continue;
        int rc = sqlite3_step(stmt);
        // Rows that the statement returns are stepped through and dropped; only the final code
        // decides success.
        while (rc == SQLITE_ROW)
            rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE && rc != SQLITE_OK) {
            handleError(QStringLiteral("doExec"), db);
            sqlite3_finalize(stmt);
            return false;
        }
        sqlite3_finalize(stmt);
    }
    return true;
}

void handleError(const QString &function, sqlite3 *db)
{
    const void *text = sqlite3_errmsg16(db);
    const QString message = text ? QString::fromUtf16(static_cast<const char16_t *>(text)) : QString();
    HN::Logger::send(HN::Logger::SysSchema, HN::Logger::Level::Error,
                     [&] { return QStringLiteral("HNSchemaTools::%1(): %2").arg(function, message); });
}

int getColumn(QString &value, sqlite3_stmt *stmt, int column)
{
    value = columnText(stmt, column);
    return column + 1;
}

int getColumn(HN::Hash &value, sqlite3_stmt *stmt, int column)
{
    value = HN::Hash::fromHex(columnText(stmt, column));
    return column + 1;
}

int getColumn(QDateTime &value, sqlite3_stmt *stmt, int column)
{
    const qint64 msecs = sqlite3_column_int64(stmt, column);
    // -1 is the stored mark for "no time" and gives an invalid QDateTime. A NULL column reads as 0
    // and gives the epoch.
    value = msecs == -1 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(msecs);
    return column + 1;
}

int getColumn(int &value, sqlite3_stmt *stmt, int column)
{
    value = sqlite3_column_int(stmt, column);
    return column + 1;
}

int getColumn(bool &value, sqlite3_stmt *stmt, int column)
{
    value = sqlite3_column_int(stmt, column) != 0;
    return column + 1;
}

int getColumn(qint64 &value, sqlite3_stmt *stmt, int column)
{
    value = sqlite3_column_int64(stmt, column);
    return column + 1;
}

namespace detail {
sqlite3_stmt *prepareSelect(const QString &query, sqlite3 *db)
{
    bool ok = false;
    sqlite3_stmt *stmt = prepare(query, db, &ok);
    if (!ok) {
        handleError(QStringLiteral("select"), db);
        return nullptr;
    }
    return stmt;
}
} // namespace detail

} // namespace HNSchemaTools
