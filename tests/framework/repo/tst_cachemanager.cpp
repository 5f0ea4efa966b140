/*
 * Tests a cache of type-erased objects keyed by Hash. store() wraps a unique_ptr into a shared
 * CacheManager::Object<T> and hands that wrapper back, and fetch() returns the same wrapper as a
 * shared Base, or null on a miss. The constructor's qint64 limit decides whether entries are kept:
 * at its largest, fetch misses right after a store, and at its smallest, entries are kept. Tracked
 * counts live instances, so a test can see whether the cache or one of its callers is keeping an
 * object alive.
 */
#include "framework/core/hnhash.h"
#include "framework/repo/hncachemanager.h"

#include <QTest>
#include <QThread>

#include <limits>

using HN::CacheManager;
using HN::Hash;

namespace {

// Counts live instances, to see who keeps a cached object alive.
struct Tracked
{
    explicit Tracked(int v) : value(v) { ++alive; }
    ~Tracked() { --alive; }
    int value;
    static int alive;
};
// The count is shared by every test, so replacingAndReleasing relies on it being 0 when that test
// starts.
int Tracked::alive = 0;

} // namespace

class TestCacheManager : public QObject
{
    Q_OBJECT

private slots:
    void refusedBelowMinimum()
    {
        CacheManager cache(std::numeric_limits<qint64>::max());
        const Hash hash = Hash::fromString(QStringLiteral("module"));
        const auto text = cache.store(hash, std::make_unique<QString>(QStringLiteral("x = 1")));
        QVERIFY(text);
        QCOMPARE(text->object(), QStringLiteral("x = 1"));
        // The wrapper handed back by store() is usable, yet nothing was kept under the hash.
        QVERIFY(!cache.fetch(hash));
    }

    void fetchReturnsTheStoredObject()
    {
        // The smallest limit, so that every store is kept.
        CacheManager cache(std::numeric_limits<qint64>::min());
        const Hash hash = Hash::fromString(QStringLiteral("module"));
        QVERIFY(!cache.fetch(hash));
        const auto stored = cache.store(hash, std::make_unique<QString>(QStringLiteral("x = 1")));
        const QDateTime wrapped = stored->lastAccess();
        QVERIFY(wrapped.isValid());

        // Waits 2 ms so that the access time set by fetch() is strictly later than the one set by
        // store(), even at millisecond resolution.
        QThread::msleep(2);
        const std::shared_ptr<CacheManager::Base> hit = cache.fetch(hash);
        QCOMPARE(hit.get(), static_cast<CacheManager::Base *>(stored.get()));
        QVERIFY(hit->lastAccess() > wrapped);

        // Another type than the one stored converts to null: a miss.
        QCOMPARE(std::dynamic_pointer_cast<CacheManager::Object<QString>>(hit), stored);
        QVERIFY(!std::dynamic_pointer_cast<CacheManager::Object<Tracked>>(hit));
        QVERIFY(!cache.fetch(Hash()));
    }

    void replacingAndReleasing()
    {
        const Hash hash = Hash::fromString(QStringLiteral("result"));
        std::shared_ptr<CacheManager::Object<Tracked>> first;
        std::shared_ptr<CacheManager::Base> fetched;
        {
            CacheManager cache(std::numeric_limits<qint64>::min());
            first = cache.store(hash, std::make_unique<Tracked>(1));
            // Replaces the entry. The first object is still counted because `first` holds it,
            // which gives 2 alive.
            cache.store(hash, std::make_unique<Tracked>(2));
            QCOMPARE(Tracked::alive, 2);
            fetched = cache.fetch(hash);
            QCOMPARE(std::dynamic_pointer_cast<CacheManager::Object<Tracked>>(fetched)->object().value, 2);
            QCOMPARE(first->object().value, 1);

            // `first` held the last reference to object 1, so the cache no longer keeps it and the
            // count drops to 1.
            first.reset();
            QCOMPARE(Tracked::alive, 1);

            cache.store(hash, nullptr); // nothing to keep: the entry stays
            QCOMPARE(cache.fetch(hash), fetched);
        }
        // The cache is gone; its users keep what they hold.
        QCOMPARE(Tracked::alive, 1);
        // The object survives the cache's destruction through `fetched` alone, and resetting that
        // pointer brings the count to 0.
        QCOMPARE(std::dynamic_pointer_cast<CacheManager::Object<Tracked>>(fetched)->object().value, 2);
        fetched.reset();
        QCOMPARE(Tracked::alive, 0);
    }
};

QTEST_GUILESS_MAIN(TestCacheManager)
#include "tst_cachemanager.moc"
