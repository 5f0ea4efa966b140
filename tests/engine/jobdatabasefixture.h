#pragma once

// A repository with a job database in a temporary folder, the settings and
// the logger the engine reads, and a second SQLite connection that plays
// the programs that fill the Model and Job tables.

#include "testelements.h"

#include "engine/datamanager.h"
#include "engine/modelfactory.h"
#include "framework/core/hnlogger.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/repo/hnrepomanager.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>

namespace Test {

inline void registerTestElements()
{
    ZR::ModelFactory::registerVertex(QStringLiteral("TestSource"), &Source::create);
    ZR::ModelFactory::registerAggregation(QStringLiteral("TestJoin"), &Join::create);
    ZR::ModelFactory::registerEdge(QStringLiteral("TestLink"), &Link::create);
}

inline QString quoted(const QString &text)
{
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
        return r.isEmpty() ? QString() : r.first();
    }

    bool addModel(const QString &name, const HN::Hash &mash)
    {
        return exec(QStringLiteral("INSERT INTO Model VALUES (%1, '%2');").arg(quoted(name), mash.toHex()));
    }

    // Timestamps in milliseconds.
    bool addJob(const QString &model, const QString &vertex, int priority, bool paused, qint64 timestamp)
    {
        return exec(QStringLiteral("INSERT INTO Job VALUES (%1, %2, %3, %4, %5, NULL, NULL);")
                        .arg(quoted(model), quoted(vertex))
                        .arg(priority)
                        .arg(paused ? 1 : 0)
                        .arg(timestamp));
    }

private:
    sqlite3 *m_db = nullptr;
};

class JobDatabase
{
public:
    JobDatabase()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_logger = std::make_unique<HN::Logger>();
        m_logger->open(QStringLiteral("test"), m_dir->filePath(QStringLiteral("logs")), 5, 5);
        HN::Logger::setInstance(m_logger.get());
        m_settings = std::make_unique<HNSettingsStore>(m_dir->filePath(QStringLiteral("settings.ini")));
        HNSettingsStore::setInstance(m_settings.get());
        repo = std::make_unique<HN::RepoManager>(m_dir->filePath(QStringLiteral("repo")));
        dbPath = repo->path(ZR::DataManager::databaseHash(), true);
    }

    ~JobDatabase()
    {
        repo.reset();
        HNSettingsStore::setInstance(nullptr);
        m_settings.reset();
        HN::Logger::setInstance(nullptr);
        m_logger.reset();
    }

    JobDatabase(const JobDatabase &) = delete;
    JobDatabase &operator=(const JobDatabase &) = delete;

    HNSettingsStore &settings() { return *m_settings; }

    // Stores the bytes in the repository under their own hash.
    HN::Hash store(const QByteArray &bytes)
    {
        const QString path = m_dir->filePath(QStringLiteral("stored.tmp"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return HN::Hash();
        file.close();
        const HN::Hash hash = HN::Hash::fromFileContents(path);
        repo->move(path, hash, HN::RepoManager::ExistHandling::Replace);
        return hash;
    }

    // Marks an element's result as present.
    void complete(const ZR::Tash &tash)
    {
        QFile file(repo->path(tash, true));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("result");
    }

    int logCount(const QString &text) const
    {
        QFile file(m_dir->filePath(QStringLiteral("logs/test-01.log")));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        int count = 0;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            count += line.contains(text) ? 1 : 0;
        return count;
    }

    std::unique_ptr<HN::RepoManager> repo;
    QString dbPath;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HN::Logger> m_logger;
    std::unique_ptr<HNSettingsStore> m_settings;
};

} // namespace Test
