/*
 * Keeps the job database, an SQLite file at the repository path of databaseHash. Each thread opens
 * its own connection on first use; getConnection stores it by thread id under connectionLock, sets
 * the busy timeout from settings and makes sure the schema exists. Reads go through I::read into
 * Data rows by HNSchemaTools::select, and writes through I::run with bound parameters. TaskInfo
 * rows are also held in memory: loaded once when the object is built, served by taskInfo and
 * changed by upsert and removeTaskInfo under taskInfoLock. modelsAndJobs and removeOrphanJobs put
 * their steps in one transaction.
 */
#include "engine/datamanager.h"

#include "framework/core/hnlogger.h"
#include "framework/core/hnsettings.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/db/hnschematools.h"
#include "framework/repo/hnrepomanager.h"


#include <sqlite3.h>

#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace ZR {

namespace {

// Run by a connection that finds the file without any schema object. Page
// size and WAL stay with the file; the other pragmas hold for that
// connection only.
const char16_t filePragmas[] = uR"(

PRAGMA page_size    = 4096; 
PRAGMA journal_mode = WAL;
PRAGMA mmap_size    = 1000000000;
PRAGMA synchronous  = NORMAL;
PRAGMA temp_store   = MEMORY;

)";

// The file keeps each statement from the table's name on, so the stored
// schema reads as plain CREATE TABLE.
const char16_t tablesScript[] = uR"(

BEGIN IMMEDIATE;

CREATE TABLE IF NOT EXISTS Model (
    name TEXT NOT NULL,
    mash TEXT NOT NULL,
    PRIMARY KEY ( name ) ON CONFLICT REPLACE
);

CREATE TABLE IF NOT EXISTS Job (
    model     TEXT NOT NULL,
    vertex    TEXT NOT NULL,
    priority  INT,
    paused    INT,
    timestamp INT,
    size      INT,
    complete  INT,
    PRIMARY KEY ( model, vertex ) ON CONFLICT REPLACE
);

CREATE TABLE IF NOT EXISTS TaskInfo (
    tash        TEXT NOT NULL,
    start       INT,
    nodeId      TEXT,
    lastPoll    INT,
    lastError   TEXT,
    resultSize  INT,
    PRIMARY KEY ( tash ) ON CONFLICT REPLACE

);

COMMIT;

)";

const char16_t modelsQuery[] = u"SELECT * FROM Model;";
const char16_t removeJobStatement[] = u"DELETE FROM Job WHERE model = ?1 AND vertex = ?2;";
// Highest priority first, then oldest timestamp, with model and vertex breaking ties: priorities
// 2, 5, 5 come out as the older 5, the newer 5, then 2.
const char16_t jobsQuery[] = u"SELECT * FROM Job ORDER BY priority DESC, timestamp ASC, model, vertex;";

// The single number a query gives; -1 when it fails.
int countOf(const char *query, sqlite3 *db)
{
    // Column 0 of the first row; -1 when preparing fails or no row comes back. Finalizing a
    // statement that was never prepared does nothing.
    sqlite3_stmt *stmt = nullptr;
    int result = -1;
    if (sqlite3_prepare_v2(db, query, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        result = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return result;
}

void logDb(HN::Logger::Level level, const QString &text)
{
    HN::Logger::send(HN::Logger::SysDatabase, level, [&] { return text; });
}

// Per name, the mash of its last row, as the model manager takes it.
std::map<QString, ZR::Mash> lastMashes(const std::vector<ZR::Data::Model> &rows)
{
    std::map<QString, ZR::Mash> result;
    for (const ZR::Data::Model &row : rows)
        result[row.name] = row.mash;
    return result;
}

qint64 storedTime(const QDateTime &time)
{
    // An invalid time is stored as -1, any other as milliseconds since the epoch.
    return time.isValid() ? time.toMSecsSinceEpoch() : -1;
}

// One value bound to a statement parameter; never spliced into the SQL text.
struct Bound
{
    enum Kind { Text, Integer } kind;
    QString text;
    qint64 integer = 0;

    // Both constructors are implicit, so a brace list such as {model, vertex} builds the
    // std::vector<Bound> that run takes; a QString binds as text and a qint64 as an integer.
    Bound(const QString &t) : kind(Text), text(t) {}
    Bound(qint64 i) : kind(Integer), integer(i) {}
};

} // namespace

class DataManager::I
{
public:
    explicit I(HN::RepoManager &repository);
    ~I();

    sqlite3 *getConnection() const;
    void ensureSchema(sqlite3 *db) const;
    bool run(const QString &statement, const std::vector<Bound> &values) const;
    template <typename Row>
    std::vector<Row> read(const QString &function, const QString &table, const QString &query, bool *ok) const;

    QString databasePath;
    mutable std::mutex connectionLock;
    // One connection per thread, kept until the object is destroyed; mutable because getConnection
    // is const.
    mutable std::unordered_map<std::thread::id, sqlite3 *> connections;
    mutable std::mutex taskInfoLock;
    std::unordered_map<HN::Hash, Data::TaskInfo, HN::Hash::Hasher> taskInfos;
};

DataManager::I::I(HN::RepoManager &repository)
    : databasePath(repository.path(DataManager::databaseHash(), true))
{
    logDb(HN::Logger::Level::Info, QStringLiteral("DataManager::I::I()"));
    // The constructing thread opens the first connection, which also creates any missing tables
    // before the TaskInfo rows are read.
    if (sqlite3 *db = getConnection()) {
        // Filled before the object is shared, so no lock is taken.
        if (!HNSchemaTools::select(taskInfos, QStringLiteral("SELECT * FROM TaskInfo;"), db))
            logDb(HN::Logger::Level::Error, QStringLiteral("DataManager::I::I() Error: can't read the TaskInfo table"));
    }
}

DataManager::I::~I()
{
    logDb(HN::Logger::Level::Info, QStringLiteral("DataManager::I::~I()"));
    // Closes the connections of every thread, so no thread may still use one when this runs.
    std::lock_guard<std::mutex> guard(connectionLock);
    for (auto &entry : connections)
        sqlite3_close(entry.second);
    connections.clear();
}

sqlite3 *DataManager::I::getConnection() const
{
    logDb(HN::Logger::Level::Debug, QStringLiteral("DataManager::I::getConnection()"));
    const std::thread::id thread = std::this_thread::get_id();
    {
        // The lock covers only the lookup, not the open: each thread adds only its own id, so two
        // threads never race for one entry.
        std::lock_guard<std::mutex> guard(connectionLock);
        const auto it = connections.find(thread);
        if (it != connections.end())
            return it->second;
    }

    sqlite3 *db = nullptr;
    if (sqlite3_open(databasePath.toUtf8().constData(), &db) != SQLITE_OK) {
        logDb(HN::Logger::Level::Error,
              QStringLiteral("DataManager::I::getConnection() Can't open DB File: %1").arg(databasePath));
        // sqlite3_open can hand back a handle even when it fails; it is closed here, and the
        // failure is not remembered, so the next call tries again.
        sqlite3_close(db);
        return nullptr;
    }

    const int timeout = HNSettingsStore::read(HN::Settings::DataManagerDBTimeout);
    // SQLite waits this many milliseconds for a locked file before a statement fails as busy.
    HNSchemaTools::doExec(QStringLiteral("PRAGMA busy_timeout = %1;").arg(timeout), db);

    {
        std::lock_guard<std::mutex> guard(connectionLock);
        connections[thread] = db;
    }
    // Runs once per new connection; ensureSchema returns nothing, so the connection is returned
    // whether or not the tables could be made.
    ensureSchema(db);
    return db;
}

// From what the file holds, not from whether it existed: an empty file or a
// schema cut short gets the tables it lacks, in one transaction, and rows
// that exist are never touched.
void DataManager::I::ensureSchema(sqlite3 *db) const
{
    const int tables = countOf("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                               "AND name IN ('Model', 'Job', 'TaskInfo');",
                               db);
    if (tables == 3)
        return;
    // -1 means the count itself failed; nothing is created then.
    if (tables < 0) {
        logDb(HN::Logger::Level::Error,
              QStringLiteral("DataManager::I::getConnection() Error: can't read the schema of: %1").arg(databasePath));
        return;
    }
    if (countOf("SELECT count(*) FROM sqlite_master;", db) == 0)
        HNSchemaTools::doExec(QString::fromUtf16(filePragmas), db);
    // A script that fails inside BEGIN IMMEDIATE leaves the connection in a transaction; the
    // ROLLBACK ends it so later statements on this thread do not join it.
    if (!HNSchemaTools::doExec(QString::fromUtf16(tablesScript), db) && !sqlite3_get_autocommit(db))
        HNSchemaTools::doExec(QStringLiteral("ROLLBACK;"), db);
}

// Prepared, bound, stepped and finalized as HNSchemaTools::doExec runs a
// statement, and reported under its name.
bool DataManager::I::run(const QString &statement, const std::vector<Bound> &values) const
{
    sqlite3 *db = getConnection();
    if (!db)
        return false;
    sqlite3_stmt *stmt = nullptr;
    // Length -1 reads up to the terminating zero that QString::utf16 provides.
    if (sqlite3_prepare16_v3(db, statement.utf16(), -1, 0, &stmt, nullptr) != SQLITE_OK) {
        HNSchemaTools::handleError(QStringLiteral("doExec"), db);
        sqlite3_finalize(stmt);
        return false;
    }
    // Values bind by position from 1, so the vector's order must match ?1, ?2 and so on in the
    // statement.
    int index = 1;
    for (const Bound &value : values) {
        // Text length is given in bytes, two per UTF-16 unit, and SQLITE_TRANSIENT makes SQLite
        // copy the text before the temporary goes.
        const int rc = value.kind == Bound::Text
            // An empty text is bound as "", never as NULL.
            ? sqlite3_bind_text16(stmt, index, value.text.isEmpty() ? static_cast<const void *>(u"") : value.text.utf16(),
                                  int(value.text.size() * sizeof(char16_t)), SQLITE_TRANSIENT)
            : sqlite3_bind_int64(stmt, index, value.integer);
        if (rc != SQLITE_OK) {
            HNSchemaTools::handleError(QStringLiteral("doExec"), db);
            sqlite3_finalize(stmt);
            return false;
        }
        ++index;
    }
    int rc = sqlite3_step(stmt);
    // Any rows a statement yields are stepped past and dropped; only SQLITE_DONE or SQLITE_OK
    // counts as success.
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_OK) {
        HNSchemaTools::handleError(QStringLiteral("doExec"), db);
        sqlite3_finalize(stmt);
        return false;
    }
    sqlite3_finalize(stmt);
    return true;
}

template <typename Row>
std::vector<Row> DataManager::I::read(const QString &function, const QString &table, const QString &query,
                                      bool *ok) const
{
    std::vector<Row> rows;
    bool complete = false;
    // Without a connection nothing is read, and the read counts as failed.
    if (sqlite3 *db = getConnection())
        complete = HNSchemaTools::select(rows, query, db);
    // An unread table is not an empty one: callers prune on what is missing.
    if (!complete)
        logDb(HN::Logger::Level::Error,
              QStringLiteral("DataManager::I::%1() Error: can't read the %2 table").arg(function, table));
    // ok may be null when the caller does not need the outcome.
    if (ok)
        *ok = complete;
    return rows;
}

DataManager::DataManager(HN::RepoManager &repository)
    : d(std::make_unique<I>(repository))
{
}

DataManager::~DataManager() = default;

HN::Hash DataManager::databaseHash()
{
    // Derived from a fixed string, so every run finds the database at the same repository path.
    return HN::Hash::fromString(QStringLiteral("Data Manager Database"));
}

std::vector<Data::Model> DataManager::models(bool *ok) const
{
    logDb(HN::Logger::Level::Info, QStringLiteral("DataManager::I::models()"));
    return d->read<Data::Model>(QStringLiteral("models"), QStringLiteral("Model"), QString::fromUtf16(modelsQuery), ok);
}

std::vector<Data::Job> DataManager::jobs(bool *ok) const
{
    logDb(HN::Logger::Level::Info, QStringLiteral("DataManager::I::jobs()"));
    return d->read<Data::Job>(QStringLiteral("jobs"), QStringLiteral("Job"), QString::fromUtf16(jobsQuery), ok);
}

bool DataManager::modelsAndJobs(std::vector<Data::Model> &models, std::vector<Data::Job> &jobs) const
{
    logDb(HN::Logger::Level::Info, QStringLiteral("DataManager::I::modelsAndJobs()"));
    // Cleared first, so a failed begin returns both empty; a failed Job read still leaves the
    // models that were read.
    models.clear();
    jobs.clear();
    sqlite3 *db = d->getConnection();
    // The snapshot is taken by the first read and held to the end: a model
    // and its jobs written together by another program are seen together.
    if (!db || !HNSchemaTools::doExec(QStringLiteral("BEGIN DEFERRED;"), db)) {
        logDb(HN::Logger::Level::Error, QStringLiteral("DataManager::I::modelsAndJobs() Error: can't begin the read"));
        return false;
    }
    bool modelsRead = false;
    bool jobsRead = false;
    models = d->read<Data::Model>(QStringLiteral("modelsAndJobs"), QStringLiteral("Model"),
                                  QString::fromUtf16(modelsQuery), &modelsRead);
    // Jobs are read only after the models were; otherwise jobsRead stays false.
    if (modelsRead)
        jobs = d->read<Data::Job>(QStringLiteral("modelsAndJobs"), QStringLiteral("Job"),
                                  QString::fromUtf16(jobsQuery), &jobsRead);
    // Nothing was written: ending the read cannot lose anything.
    if (!HNSchemaTools::doExec(QStringLiteral("COMMIT;"), db) && !sqlite3_get_autocommit(db))
        HNSchemaTools::doExec(QStringLiteral("ROLLBACK;"), db);
    return modelsRead && jobsRead;
}

std::vector<Data::TaskInfo> DataManager::taskInfos(bool *ok) const
{
    logDb(HN::Logger::Level::Info, QStringLiteral("DataManager::I::taskInfos()"));
    return d->read<Data::TaskInfo>(QStringLiteral("taskInfos"), QStringLiteral("TaskInfo"),
                                   QStringLiteral("SELECT * FROM TaskInfo;"), ok);
}

std::pair<bool, Data::TaskInfo> DataManager::taskInfo(const Tash &tash) const
{
    logDb(HN::Logger::Level::Info, QStringLiteral("DataManager::I::taskInfo()"));
    // Answered from the in-memory rows only, never from the file.
    std::lock_guard<std::mutex> guard(d->taskInfoLock);
    const auto it = d->taskInfos.find(tash);
    if (it == d->taskInfos.end())
        return {false, Data::TaskInfo()};
    return {true, it->second};
}

bool DataManager::removeJob(const QString &model, const QString &vertex)
{
    logDb(HN::Logger::Level::Info, QStringLiteral("DataManager::I::removeJob()"));
    return d->run(QString::fromUtf16(removeJobStatement), {model, vertex});
}

bool DataManager::removeOrphanJobs(const std::vector<Data::Job> &jobs, const std::vector<Data::Model> &modelsRead)
{
    logDb(HN::Logger::Level::Info, QStringLiteral("DataManager::I::removeOrphanJobs()"));
    // Nothing to remove: true without opening a transaction.
    if (jobs.empty())
        return true;
    sqlite3 *db = d->getConnection();
    // The write lock is taken first, so the Model table cannot change between
    // its read and the deletes.
    if (!db || !HNSchemaTools::doExec(QStringLiteral("BEGIN IMMEDIATE;"), db)) {
        logDb(HN::Logger::Level::Error,
              QStringLiteral("DataManager::I::removeOrphanJobs() Error: can't begin the write, no job is removed"));
        return false;
    }
    bool done = false;
    const std::vector<Data::Model> rows = d->read<Data::Model>(QStringLiteral("removeOrphanJobs"),
                                                               QStringLiteral("Model"),
                                                               QString::fromUtf16(modelsQuery), &done);
    if (done) {
        // A job is deleted only when its model looks as it did to the caller: absent both times,
        // or present both times with the same mash. A model row that appeared, vanished or got a
        // new mash since the caller's read keeps its jobs.
        const std::map<QString, Mash> before = lastMashes(modelsRead);
        const std::map<QString, Mash> now = lastMashes(rows);
        for (const Data::Job &job : jobs) {
            const auto was = before.find(job.model);
            const auto is = now.find(job.model);
            const bool hadRow = was != before.end();
            if (hadRow != (is != now.end()) || (hadRow && was->second != is->second)) {
                logDb(HN::Logger::Level::Info,
                      QStringLiteral("DataManager::I::removeOrphanJobs() Model %1 changed since it was read, "
                                     "its job is kept")
                          .arg(job.model));
                continue;
            }
            // Each delete runs on this thread's connection, inside the open transaction; the first
            // failure stops the loop and all deletes are rolled back.
            if (!d->run(QString::fromUtf16(removeJobStatement), {job.model, job.vertex})) {
                done = false;
                break;
            }
        }
    }
    if (done)
        done = HNSchemaTools::doExec(QStringLiteral("COMMIT;"), db);
    if (!done) {
        if (!sqlite3_get_autocommit(db))
            HNSchemaTools::doExec(QStringLiteral("ROLLBACK;"), db);
        logDb(HN::Logger::Level::Error,
              QStringLiteral("DataManager::I::removeOrphanJobs() Error: the write did not commit, no job is removed"));
    }
    return done;
}

bool DataManager::updateJobInfo(const Data::Job &job)
{
    logDb(HN::Logger::Level::Info, QStringLiteral("DataManager::I::updateJobInfo()"));
    // Only size and complete change; a model and vertex with no row update nothing and still
    // return true.
    return d->run(QStringLiteral("UPDATE Job SET size = ?1, complete = ?2 WHERE model = ?3 AND vertex = ?4;"),
                  {qint64(job.size), qint64(job.complete), job.model, job.vertex});
}

bool DataManager::upsert(const Data::TaskInfo &info)
{
    logDb(HN::Logger::Level::Info, QStringLiteral("DataManager::I::upsert() TaskInfo"));
    // The table's primary key is declared ON CONFLICT REPLACE, so inserting an existing tash
    // replaces its row: this is the upsert.
    const bool done = d->run(
        QStringLiteral("INSERT INTO TaskInfo (tash, start, nodeId, lastPoll, lastError, resultSize) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6);"),
        {info.tash.toHex(), storedTime(info.start), info.nodeId, storedTime(info.lastPoll), info.lastError,
         info.resultSize});
    // The cache follows every write asked for, also one that did not reach the file.
    std::lock_guard<std::mutex> guard(d->taskInfoLock);
    d->taskInfos[info.tash] = info;
    return done;
}

bool DataManager::removeTaskInfo(const Tash &tash)
{
    logDb(HN::Logger::Level::Info, QStringLiteral("DataManager::I::removeTaskInfo()"));
    const bool done = d->run(QStringLiteral("DELETE FROM TaskInfo WHERE tash = ?1;"), {tash.toHex()});
    std::lock_guard<std::mutex> guard(d->taskInfoLock);
    // Erased from the cache whether or not the delete reached the file.
    d->taskInfos.erase(tash);
    return done;
}

} // namespace ZR
