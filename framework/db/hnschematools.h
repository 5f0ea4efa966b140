#pragma once

#include "framework/core/hnhash.h"
#include "framework/core/hnlogger.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <sqlite3.h>

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

// A thin layer over SQLite's C interface. It holds no state and opens no
// connection: every call works on the connection it is given, which one
// thread uses at a time. Statements go to SQLite as UTF-16 text.
namespace HNSchemaTools {

// Runs the statements of a script split at ";", skipping blank parts; stops
// at the first failure, leaving the statements before it committed.
bool doExec(const QString &script, sqlite3 *db);

// Logs the connection's last error as "HNSchemaTools::<function>(): <message>".
void handleError(const QString &function, sqlite3 *db);

// Column readers: each returns the next column index.
int getColumn(QString &value, sqlite3_stmt *stmt, int column);
int getColumn(HN::Hash &value, sqlite3_stmt *stmt, int column);
int getColumn(QDateTime &value, sqlite3_stmt *stmt, int column);
int getColumn(int &value, sqlite3_stmt *stmt, int column);
int getColumn(bool &value, sqlite3_stmt *stmt, int column);
int getColumn(qint64 &value, sqlite3_stmt *stmt, int column);

namespace detail {

// A record is a plain aggregate whose fields, in declaration order, match the
// query's columns. Its field count is found by how many initialisers it takes.
struct AnyField
{
    template <typename U>
    operator U() const;
};

template <typename T, typename Seq, typename = void>
struct TakesFields : std::false_type
{
};

template <typename T, std::size_t... N>
struct TakesFields<T, std::index_sequence<N...>, std::void_t<decltype(T{(void(N), AnyField{})...})>>
    : std::true_type
{
};

// Records up to this many fields can be read; the job database's widest has seven.
constexpr std::size_t MaxFields = 12;

template <typename T, std::size_t N = MaxFields>
constexpr std::size_t fieldCount()
{
    if constexpr (N == 0)
        return 0;
    else if constexpr (TakesFields<T, std::make_index_sequence<N>>::value)
        return N;
    else
        return fieldCount<T, N - 1>();
}

// The record's fields as a tuple of references, in declaration order.
template <typename T>
auto tieFields(T &r)
{
    static_assert(std::is_aggregate_v<T>, "a record must be a plain structure");
    constexpr std::size_t n = fieldCount<T>();
    static_assert(n > 0, "a record needs at least one field");
    if constexpr (n == 1) {
        auto &[a] = r;
        return std::tie(a);
    } else if constexpr (n == 2) {
        auto &[a, b] = r;
        return std::tie(a, b);
    } else if constexpr (n == 3) {
        auto &[a, b, c] = r;
        return std::tie(a, b, c);
    } else if constexpr (n == 4) {
        auto &[a, b, c, d] = r;
        return std::tie(a, b, c, d);
    } else if constexpr (n == 5) {
        auto &[a, b, c, d, e] = r;
        return std::tie(a, b, c, d, e);
    } else if constexpr (n == 6) {
        auto &[a, b, c, d, e, g] = r;
        return std::tie(a, b, c, d, e, g);
    } else if constexpr (n == 7) {
        auto &[a, b, c, d, e, g, h] = r;
        return std::tie(a, b, c, d, e, g, h);
    } else if constexpr (n == 8) {
        auto &[a, b, c, d, e, g, h, i] = r;
        return std::tie(a, b, c, d, e, g, h, i);
    } else if constexpr (n == 9) {
        auto &[a, b, c, d, e, g, h, i, j] = r;
        return std::tie(a, b, c, d, e, g, h, i, j);
    } else if constexpr (n == 10) {
        auto &[a, b, c, d, e, g, h, i, j, k] = r;
        return std::tie(a, b, c, d, e, g, h, i, j, k);
    } else if constexpr (n == 11) {
        auto &[a, b, c, d, e, g, h, i, j, k, l] = r;
        return std::tie(a, b, c, d, e, g, h, i, j, k, l);
    } else {
        auto &[a, b, c, d, e, g, h, i, j, k, l, m] = r;
        return std::tie(a, b, c, d, e, g, h, i, j, k, l, m);
    }
}

template <typename T>
T readRecord(sqlite3_stmt *stmt)
{
    T record{};
    std::apply([stmt](auto &...field) {
        int column = 0;
        ((column = getColumn(field, stmt, column)), ...);
    }, tieFields(record));
    return record;
}

// Prepares a query, or logs under "select" and gives null.
sqlite3_stmt *prepareSelect(const QString &query, sqlite3 *db);

// Steps and finalizes; true when the statement ran to its end.
template <typename OnRow>
bool stepRows(sqlite3_stmt *stmt, OnRow &&onRow)
{
    int rc = sqlite3_step(stmt);
    while (rc == SQLITE_ROW) {
        onRow();
        rc = sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE;
}

} // namespace detail

// Appends one record per row; true when the query ran to its end. A failing
// step keeps the rows read before it.
template <typename T>
bool select(std::vector<T> &rows, const QString &query, sqlite3 *db)
{
    HN::Logger::send(HN::Logger::SysSchema, HN::Logger::Level::Debug,
                     [&] { return QStringLiteral("HNSchemaTools::select() (std::vector) SQL: %1").arg(query); });
    sqlite3_stmt *stmt = detail::prepareSelect(query, db);
    if (!stmt)
        return false;
    return detail::stepRows(stmt, [&] { rows.push_back(detail::readRecord<T>(stmt)); });
}

// As above, keyed by the first column; a repeated key keeps the first row.
template <typename K, typename V, typename H>
bool select(std::unordered_map<K, V, H> &rows, const QString &query, sqlite3 *db)
{
    HN::Logger::send(HN::Logger::SysSchema, HN::Logger::Level::Debug,
                     [&] { return QStringLiteral("HNSchemaTools::select() (std::unordered_set) SQL: %1").arg(query); });
    sqlite3_stmt *stmt = detail::prepareSelect(query, db);
    if (!stmt)
        return false;
    return detail::stepRows(stmt, [&] {
        V record = detail::readRecord<V>(stmt);
        K key(std::get<0>(detail::tieFields(record)));
        rows.emplace(std::move(key), std::move(record));
    });
}

} // namespace HNSchemaTools
