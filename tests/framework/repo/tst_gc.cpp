#include "framework/core/hnexception.h"
#include "framework/core/hnhash.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/repo/hngc.h"
#include "framework/repo/hnrepomanager.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using HN::GC;
using HN::Hash;
using HN::RepoManager;
using HashSet = std::unordered_set<Hash, Hash::Hasher>;

namespace {

class Providor : public GC::HashListProvidor
{
public:
    explicit Providor(HashSet hashes, bool fails = false)
        : m_hashes(std::move(hashes))
        , m_fails(fails)
    {
    }

    HashSet getHashList() override
    {
        ++calls;
        if (m_fails)
            throw HN::Exception(QStringLiteral("Providor::getHashList()"), QStringLiteral("Error: list unavailable"));
        return m_hashes;
    }

    std::atomic<int> calls{0};

private:
    HashSet m_hashes;
    bool m_fails;
};

} // namespace

// The collector's first pass runs at once and its next one a period later, so
// each test lets the repository see its files unused once beforehand: the
// collector's first pass is then the one that removes.
class TestGC : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RepoManager> m_repo;

    QString store(const char *name)
    {
        const QString path = m_repo->path(Hash::fromString(QString::fromLatin1(name)), true);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(name);
        return path;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_repo = std::make_unique<RepoManager>(m_dir->path());
    }

    void cleanup()
    {
        m_repo.reset();
        m_dir.reset();
    }

    void keepsPinnedAndListedHashes()
    {
        const QString pinned = store("pinned");
        const QString listedByFirst = store("first");
        const QString listedBySecond = store("second");
        const QString listedByRemoved = store("removed");
        const QString unused = store("unused");
        m_repo->clean({}, false);

        Providor first({Hash::fromString(QStringLiteral("first"))});
        Providor second({Hash::fromString(QStringLiteral("second"))});
        Providor removed({Hash::fromString(QStringLiteral("removed"))});
        {
            GC gc(*m_repo);
            gc.addProvidor(&first);
            gc.addProvidor(&first);
            gc.addProvidor(&removed);
            gc.addProvidor(&second);
            gc.pin(Hash::fromString(QStringLiteral("pinned")));
            gc.removeProvidor(&removed);
            gc.start();
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(unused), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(listedByRemoved), 10000);
            // Destroyed during its wait: returns within about a second.
        }
        QVERIFY(QFileInfo::exists(pinned));
        QVERIFY(QFileInfo::exists(listedByFirst));
        QVERIFY(QFileInfo::exists(listedBySecond));
        QCOMPARE(first.calls.load(), 1);
        QCOMPARE(second.calls.load(), 1);
        QCOMPARE(removed.calls.load(), 0);
    }

    // A list that cannot be had must not turn into removals.
    void failingProvidorCancelsThePass()
    {
        const QString listed = store("listed");
        m_repo->clean({}, false);
        Providor failing({Hash::fromString(QStringLiteral("listed"))}, true);
        {
            GC gc(*m_repo);
            gc.addProvidor(&failing);
            gc.start();
            QTRY_COMPARE_WITH_TIMEOUT(failing.calls.load(), 1, 10000);
        }
        QVERIFY(QFileInfo::exists(listed));
    }

    // With a period of 0 passes would run back to back and remove any new file
    // at once; the period is held at one minute.
    void zeroPeriodIsClamped()
    {
        HNSettingsStore settings(m_dir->filePath(QStringLiteral("settings.ini")));
        settings.setValue(QStringLiteral("Engine.GC.PeriodMinutes"), 0);
        HNSettingsStore::setInstance(&settings);
        Providor providor({});
        {
            GC gc(*m_repo);
            gc.addProvidor(&providor);
            gc.start();
            QTRY_COMPARE_WITH_TIMEOUT(providor.calls.load(), 1, 10000);
            const QString fresh = store("fresh");
            QTest::qWait(300);
            QCOMPARE(providor.calls.load(), 1);
            QVERIFY(QFileInfo::exists(fresh));
        }
        HNSettingsStore::setInstance(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestGC)
#include "tst_gc.moc"
