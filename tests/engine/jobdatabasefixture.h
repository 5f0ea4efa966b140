/*
 * Test::JobDatabase builds, in order, a temporary folder, a logger writing to its logs subfolder,
 * a settings store and a repository manager. It installs the logger and the settings as global
 * instances and records the repository path of the database hash. The destructor undoes this,
 * clearing each global before its object is freed. store() and complete() place content in the
 * repository for a test to find, and logCount() reads the logger's file back.
 * registerTestElements() adds the test vertex, aggregation and edge classes to ModelFactory under
 * names starting with "Test".
 */
#pragma once

// A repository with a job database in a temporary folder, the settings and
// the logger the engine reads, and a second SQLite connection that plays
// the programs that fill the Model and Job tables.

#include "tests/engine/otherconnection.h"
#include "tests/engine/testelements.h"

#include "engine/datamanager.h"
#include "engine/modelfactory.h"
#include "framework/core/hnlogger.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/repo/hnrepomanager.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace Test {

inline void registerTestElements()
{
    ZR::ModelFactory::registerVertex(QStringLiteral("TestSource"), &Source::create);
    ZR::ModelFactory::registerAggregation(QStringLiteral("TestJoin"), &Join::create);
    ZR::ModelFactory::registerEdge(QStringLiteral("TestLink"), &Link::create);
}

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
        // dbPath is the repository location for ZR::DataManager::databaseHash(), so a test can
        // reach that file directly.
        dbPath = repo->path(ZR::DataManager::databaseHash(), true);
    }

    ~JobDatabase()
    {
        // The repository goes first, and each global is cleared before its object is reset. The
        // temporary folder, declared first, is destroyed after the logger and settings.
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
        // Every call writes the same temporary file name. A failed open or a short write returns a
        // default HN::Hash before anything is moved.
        const QString path = m_dir->filePath(QStringLiteral("stored.tmp"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return HN::Hash();
        file.close();
        const HN::Hash hash = HN::Hash::fromFileContents(path);
        // The file moves into the repository under the hash of its contents, replacing any entry
        // that already has that hash.
        repo->move(path, hash, HN::RepoManager::ExistHandling::Replace);
        return hash;
    }

    // Marks an element's result as present.
    void complete(const ZR::Tash &tash)
    {
        QFile file(repo->path(tash, true));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The bytes are a marker; only the file's presence at the element's path is meant to
        // count.
        file.write("result");
    }

    int logCount(const QString &text) const
    {
        // This name follows from the "test" name given to the logger in the constructor, and a
        // missing file counts as zero. Lines are counted rather than occurrences, so two matches
        // on one line count once.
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
