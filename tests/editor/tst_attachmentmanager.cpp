/*
 * Tests the attachment store, which keeps records (id, type, name, content hash, description,
 * properties) in one file of a content repository and imports input files into it. Each test
 * builds a fresh repository in a temporary folder through Repo, drives an AttachmentManager over
 * it, and checks the store file's bytes, the records, the ids given out and the hash list the
 * collector relies on. Damaged store files are made by patching GoldenStore field by field. Full
 * and read-only disks come from FullDisk, and those tests are skipped without root. Several tests
 * open a second manager on the same repository to see what a later run would read.
 */
#include "editor/attachmentmanager.h"
#include "editor/attachmentstorefile.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"
#include "framework/repo/hngc.h"
#include "framework/repo/hnrepomanager.h"
#include "loss/lossfile.h"
#include "tests/common/fulldisk.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

// The hash the store file is kept under: storePath() resolves it in the repository, and every hash
// list the manager gives must contain it.
const HN::Hash StoreHash = HN::Hash::fromString(QStringLiteral("Attachment Manager"));

// The store's bytes for one record, written out field by field.
const QByteArray GoldenStore = QByteArray::fromHex(
    "0f813937" "00000001" "00000001"                             // magic, version, count
    "00000001" "00000001"                                        // id, type
    "0000000c" "004300610074002000580058"                        // "Cat XX"
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" // SHA-256 of "abc"
    "00000002" "0064"                                            // "d"
    "00000002"                                                   // two properties, in key order
    "0000000a" "004c0069006d00690074" "00000002" "00" "00000000" // "Limit" = int 0
    "00000016" "0073006f0075007200630065002000660069006c0065"    // "source file"
    "0000000a" "00" "00000002" "0061");                          // = QString "a"

// The golden store with another stream form for the value of "Limit".
QByteArray withLimitValue(const QByteArray &value)
{
    QByteArray bytes = GoldenStore;
    const QByteArray limit = QByteArray::fromHex("004c0069006d00690074");
    // Finds the UTF-16 key "Limit" and overwrites the nine bytes after it, the value the golden
    // layout gives as int 0, so each replacement sits exactly where that property's value is read.
    const int at = int(bytes.indexOf(limit)) + int(limit.size());
    return bytes.replace(at, 9, value);
}

// No id is set here: setItem gives it 1, the id in GoldenStore. QVariantMap keeps keys sorted, so
// "Limit" is written before "source file" whatever the insertion order.
Attachment goldenRecord()
{
    Attachment a;
    a.type = int(AttachmentType::LayerModule);
    a.name = QStringLiteral("Cat XX");
    a.hash = HN::Hash::fromString(QStringLiteral("abc"));
    a.description = QStringLiteral("d");
    a.properties.insert(QStringLiteral("source file"), QStringLiteral("a"));
    a.properties.insert(QStringLiteral("Limit"), 0);
    return a;
}

// A loss-file record whose hash comes from its name, so tests can predict the hash of each record;
// id 0 unless given.
Attachment named(const QString &name, int id = 0)
{
    Attachment a;
    a.id = id;
    a.type = int(AttachmentType::LossFile);
    a.name = name;
    a.hash = HN::Hash::fromString(name);
    return a;
}

// Returns empty when the file cannot be opened, so an absent store file compares equal to an empty
// one, as storeFileBytes expects before the first change.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when every byte was written.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Renders each record as "id:name" in the manager's order, so one comparison checks ids, names and
// order together.
QStringList names(const std::vector<Attachment> &items)
{
    QStringList out;
    for (const Attachment &a : items)
        out << QStringLiteral("%0:%1").arg(a.id).arg(a.name);
    return out;
}

// A repository in a fresh folder.
struct Repo
{
    QTemporaryDir dir;
    // Built from dir.path(), so dir must stay declared first: members are initialised in
    // declaration order.
    HN::RepoManager repo{dir.path()};

    QString storePath() const { return repo.path(StoreHash, true); }
    // Every file under the repository's bin folder, sorted, so a test sees set-aside copies and
    // stored contents and can check that nothing extra was left.
    QStringList files() const
    {
        QStringList out;
        QDirIterator it(dir.path() + QStringLiteral("/bin"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        out.sort();
        return out;
    }
    // Writes an input file beside the repository, outside bin; an empty result means the write
    // failed.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        const QString path = dir.filePath(name);
        return writeAll(path, bytes) ? path : QString();
    }
};

} // namespace

// Each slot makes its own Repo or FullDisk, so no state carries over between tests.
class TestAttachmentManager : public QObject
{
    Q_OBJECT

private slots:
    void storeFileBytes();
    void unreadableStore_data();
    void unreadableStore();
    void unsupportedValueIsNotWritten();
    void unreadableStoreInReadOnlyRepository();
    void setAsideStoreKeepsContentAcrossRuns();
    void idsFromStore();
    void repeatedAndNonPositiveIdsAreRenumbered();
    void setItemReplacesInPlaceOrAppends();
    void everyChangeIsOnDisk();
    void failedWriteChangesNothing();
    void itemOfAbsentId();
    void hashList();
    void hashListWhileChanging();
    void import_data();
    void import();
    void importThatCannotBeStored_data();
    void importThatCannotBeStored();
    void fullDisk_data();
    void fullDisk();
};

void TestAttachmentManager::storeFileBytes()
{
    // A new manager writes nothing until its first change; the first setItem writes the whole
    // file, destruction leaves it untouched, and a second manager reads the one record back under
    // id 1.
    Repo r;
    {
        AttachmentManager store(r.repo);
        QCOMPARE(readAll(r.storePath()), QByteArray());
        store.setItem(goldenRecord());
        QCOMPARE(readAll(r.storePath()), GoldenStore);
    }
    QCOMPARE(readAll(r.storePath()), GoldenStore);

    AttachmentManager again(r.repo);
    QCOMPARE(again.items().size(), size_t(1));
    const Attachment a = again.item(1);
    QCOMPARE(a.name, QStringLiteral("Cat XX"));
    QCOMPARE(a.hash, HN::Hash::fromString(QStringLiteral("abc")));
    QCOMPARE(a.properties, goldenRecord().properties);
}

void TestAttachmentManager::unreadableStore_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Changes the first byte of the magic; version2 sets the last byte of the version field, bytes
    // 4 to 7, to 2; hugeCount overwrites bytes 8 to 11, the record count.
    QByteArray badMagic = GoldenStore;
    badMagic[0] = 0x0e;
    QByteArray version2 = GoldenStore;
    version2[7] = 2;
    QByteArray hugeCount = GoldenStore;
    hugeCount.replace(8, 4, QByteArray::fromHex("7fffffff"));
    QByteArray hugeProperties = GoldenStore;
    // The property count is found by the bytes that follow it, the length and first character of
    // the key "Limit", because its offset depends on the variable-length fields before it.
    hugeProperties.replace(GoldenStore.indexOf(QByteArray::fromHex("00000002" "0000000a004c")), 4,
                           QByteArray::fromHex("7fffffff"));

    QTest::newRow("bad magic") << badMagic;
    QTest::newRow("version 2") << version2;
    // Cuts 3 bytes off the end, inside the last property's value; the truncated header stops 6
    // bytes in, inside the version field.
    QTest::newRow("truncated record") << GoldenStore.left(GoldenStore.size() - 3);
    QTest::newRow("truncated header") << GoldenStore.left(6);
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("count beyond the records") << hugeCount;
    QTest::newRow("property count beyond the records") << hugeProperties;

    // Read as signed 32-bit values, ffffffff is -1 and fffffffe is -2.
    QByteArray negativeCount = GoldenStore;
    negativeCount.replace(8, 4, QByteArray::fromHex("ffffffff"));
    QByteArray negativeProperties = GoldenStore;
    negativeProperties.replace(GoldenStore.indexOf(QByteArray::fromHex("00000002" "0000000a004c")), 4,
                               QByteArray::fromHex("fffffffe"));
    QTest::newRow("negative count") << negativeCount;
    QTest::newRow("negative property count") << negativeProperties;

    // Values of kinds the import never writes; the nested list would overflow
    // the stack of a general reader.
    QByteArray nested;
    // Each copy holds the next as its one element, so the value is 60000 levels deep, 540000
    // header bytes (60000 × 9) before the closing int.
    for (int i = 0; i < 60000; ++i)
        nested += QByteArray::fromHex("00000009" "00" "00000001");
    nested += QByteArray::fromHex("00000002" "00" "00000000");
    QTest::newRow("nested list value") << withLimitValue(nested);
    // Apart from the value kind, each of these rows is a well-formed store, so the refusal must
    // come from the kind itself and not from the framing.
    QTest::newRow("empty list value") << withLimitValue(QByteArray::fromHex("00000009" "00" "00000000"));
    QTest::newRow("double value") << withLimitValue(QByteArray::fromHex("00000006" "00" "3ff0000000000000"));
    QTest::newRow("bool value") << withLimitValue(QByteArray::fromHex("00000001" "00" "01"));
    QTest::newRow("invalid value") << withLimitValue(QByteArray::fromHex("00000000" "01"));
    QTest::newRow("user type value")
        << withLimitValue(QByteArray::fromHex("00010000" "00" "00000004" "466f6f00"));
}

void TestAttachmentManager::unreadableStore()
{
    QFETCH(QByteArray, bytes);
    Repo r;
    QVERIFY(writeAll(r.storePath(), bytes));
    {
        AttachmentManager store(r.repo);
        QVERIFY(store.items().empty());
        // The damaged file is moved, not overwritten: setAsidePath names where it went, and
        // keptStorePath stays empty because the store path is free again.
        QVERIFY(store.setAsidePath().startsWith(r.storePath() + QStringLiteral(".unreadable-")));
        QCOMPARE(store.keptStorePath(), QString());
        // Until the end of the run the collector is kept from removing what
        // the unread records may name.
        QVERIFY_THROWS_EXCEPTION(HN::Exception, store.getHashList());

        // The manager still works after a set-aside: it starts with no records, so the first id is
        // 1, and the change writes a fresh store file at the old path.
        store.setItem(named(QStringLiteral("new")));
        QCOMPARE(names(store.items()), QStringList{QStringLiteral("1:new")});
        QVERIFY_THROWS_EXCEPTION(HN::Exception, store.getHashList());
    }
    // The damaged file is kept, bytes unchanged, under a name the collector leaves alone.
    const QStringList files = r.files();
    // Two files: the fresh store and the set-aside copy.
    QCOMPARE(files.size(), 2);
    QCOMPARE(files.at(0), r.storePath());
    QVERIFY(files.at(1).startsWith(r.storePath() + QStringLiteral(".unreadable-")));
    QCOMPARE(readAll(files.at(1)), bytes);
    // A collection that keeps only StoreHash must still leave the set-aside file byte for byte.
    r.repo.clean({StoreHash}, true);
    QCOMPARE(readAll(files.at(1)), bytes);

    AttachmentManager next(r.repo);
    QCOMPARE(names(next.items()), QStringList{QStringLiteral("1:new")});
    QCOMPARE(next.setAsidePath(), QString());
    // While the damaged file is there, later runs collect nothing either.
    QVERIFY_THROWS_EXCEPTION(HN::Exception, next.getHashList());
    // Removing the set-aside copy lifts the block: the same manager then returns a list that
    // includes StoreHash.
    QVERIFY(QFile::remove(files.at(1)));
    QVERIFY(next.getHashList().count(StoreHash));
}

// A value the next start would refuse is never written.
void TestAttachmentManager::unsupportedValueIsNotWritten()
{
    Repo r;
    AttachmentManager store(r.repo);
    store.setItem(goldenRecord());
    Attachment odd = named(QStringLiteral("odd"));
    // A double property makes setItem throw before anything is written: the file still equals
    // GoldenStore and the records still hold only the first one.
    odd.properties.insert(QStringLiteral("ratio"), 0.5);
    QVERIFY_THROWS_EXCEPTION(HN::Exception, store.setItem(odd));
    QCOMPARE(readAll(r.storePath()), GoldenStore);
    QCOMPARE(names(store.items()), QStringList{QStringLiteral("1:Cat XX")});
}

// A store that can be neither read nor set aside stays as it is; the run
// says where, and saves nothing over it.
void TestAttachmentManager::unreadableStoreInReadOnlyRepository()
{
    FullDisk disk;
    if (!disk.ready())
        QSKIP(disk.why());
    HN::RepoManager repo(disk.path(QStringLiteral("repo")));
    const QString storePath = repo.path(StoreHash, true);
    // A header whose magic differs from GoldenStore's, so the whole file is unreadable.
    const QByteArray damaged = QByteArray::fromHex("0f813938" "00000001" "00000000");
    QVERIFY(writeAll(storePath, damaged));
    QVERIFY(disk.setReadOnly(true));
    {
        AttachmentManager store(repo);
        QVERIFY(store.items().empty());
        // On a read-only file system the rename fails, so setAsidePath is empty and keptStorePath
        // reports the file left in place; setItem then throws rather than write over it, and the
        // records stay empty.
        QCOMPARE(store.setAsidePath(), QString());
        QCOMPARE(store.keptStorePath(), storePath);
        QVERIFY_THROWS_EXCEPTION(HN::Exception, store.getHashList());
        QVERIFY_THROWS_EXCEPTION(HN::Exception, store.setItem(named(QStringLiteral("new"))));
        QVERIFY(store.items().empty());
    }
    QCOMPARE(readAll(storePath), damaged);
    // QDir::Hidden also lists dot-files, so a hidden temporary file left by a failed save would
    // show up here.
    QCOMPARE(QDir(QFileInfo(storePath).path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(storePath).fileName()});

    // Writable again, the next run sets it aside as usual.
    QVERIFY(disk.setReadOnly(false));
    AttachmentManager next(repo);
    QCOMPARE(next.keptStorePath(), QString());
    QVERIFY(next.setAsidePath().startsWith(storePath + QStringLiteral(".unreadable-")));
}

// Run 1 sets the damaged store aside and writes an empty one at exit; the
// collector of run 2 must still keep what the set-aside records name, until
// the user has removed that file.
void TestAttachmentManager::setAsideStoreKeepsContentAcrossRuns()
{
    Repo r;
    HN::Logger logger;
    logger.open(QStringLiteral("store"), r.dir.filePath(QStringLiteral("logs")), 1, 5);
    HN::Logger::setInstance(&logger);
    // Clears the logger instance on every exit, including a failed check that returns early, so
    // later code never logs into the destroyed logger.
    const auto unset = qScopeGuard([] { HN::Logger::setInstance(nullptr); });
    const auto logged = [&](const QString &text) {
        // Rereads the log file on each call, so it sees lines the collector writes later.
        return QString::fromUtf8(readAll(r.dir.filePath(QStringLiteral("logs/store-01.log")))).contains(text);
    };

    // A loss-module import stores its text as repository content; content keeps that file's path
    // to check whether the collector removes it.
    const QString input = r.write(QStringLiteral("m.kvd"), "Properties:\nseed\nIteration:\nSubject = seed\ninsert\n");
    QString content;
    {
        AttachmentManager run0(r.repo);
        const Attachment a = run0.load(input);
        run0.setItem(a);
        content = r.repo.path(a.hash, false);
    }
    QByteArray damaged = readAll(r.storePath());
    // Overwrites the record count, bytes 8 to 11 as in GoldenStore, with the negative-count form,
    // so run 1 cannot read the store.
    damaged.replace(8, 4, QByteArray::fromHex("ffffffff"));
    QVERIFY(writeAll(r.storePath(), damaged));
    QString aside;
    {
        AttachmentManager run1(r.repo);
        aside = run1.setAsidePath();
    }
    QVERIFY(!aside.isEmpty());

    // The content has been seen unused once: the next pass would remove it.
    r.repo.clean({StoreHash}, false);
    {
        AttachmentManager run2(r.repo);
        QVERIFY(run2.items().empty());
        QVERIFY(logged(QStringLiteral("Unused repository files are kept while the unreadable store is set aside as '%0'")
                           .arg(aside)));
        HN::GC gc(r.repo);
        gc.addProvidor(&run2);
        gc.start();
        // The collector works after start(), so the test polls the log for up to 10 s; the error
        // line shows that run2's refusal to give a hash list stopped the clean-up.
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("GC::I::doWork() Error: no clean-up")), 10000);
    }
    QVERIFY(QFileInfo::exists(content));

    QVERIFY(QFile::remove(aside));
    {
        // With the set-aside file gone, run3's hash list no longer covers the content, so the
        // collector removes it.
        AttachmentManager run3(r.repo);
        HN::GC gc(r.repo);
        gc.addProvidor(&run3);
        gc.start();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(content), 10000);
    }
}

void TestAttachmentManager::idsFromStore()
{
    Repo r;
    QVERIFY(writeAll(r.storePath(), AttachmentStoreFile::serialise({named("a", 3), named("b", 7)})));
    AttachmentManager store(r.repo);
    // No record has id 3000, so c is appended under the highest id plus one, 8. After 8 and 7 are
    // removed, d still gets 9, not 4: ids given out in a run are not reused.
    store.setItem(named(QStringLiteral("c"), 3000));
    QCOMPARE(store.items().back().id, 8);
    store.remove(8);
    store.remove(7);
    store.setItem(named(QStringLiteral("d"), -1));
    QCOMPARE(names(store.items()), (QStringList{"3:a", "9:d"}));
    // Removing an id no record has is no error.
    store.remove(42);
    QCOMPARE(store.items().size(), size_t(2));
}

void TestAttachmentManager::repeatedAndNonPositiveIdsAreRenumbered()
{
    Repo r;
    QVERIFY(writeAll(r.storePath(), AttachmentStoreFile::serialise(
                                        {named("a", 3), named("b", 3), named("c", 0), named("d", -1), named("e", 7)})));
    AttachmentManager store(r.repo);
    // a keeps 3; b repeats it and c and d are not positive, so each takes the next id above the
    // highest read, 7: 8, 9 and 10 in file order, while e keeps 7. The next new record gets 11.
    QCOMPARE(names(store.items()), (QStringList{"3:a", "8:b", "9:c", "10:d", "7:e"}));
    store.setItem(named(QStringLiteral("f")));
    QCOMPARE(store.items().back().id, 11);

    QVERIFY(writeAll(r.storePath(), AttachmentStoreFile::serialise({named("max", INT_MAX)})));
    AttachmentManager full(r.repo);
    // With INT_MAX taken, the next id would overflow, so setItem throws and the store keeps its
    // one record.
    QVERIFY_THROWS_EXCEPTION(HN::Exception, full.setItem(named(QStringLiteral("beyond"))));
    QCOMPARE(names(full.items()), QStringList{QStringLiteral("2147483647:max")});
}

void TestAttachmentManager::setItemReplacesInPlaceOrAppends()
{
    Repo r;
    AttachmentManager store(r.repo);
    store.setItem(named(QStringLiteral("a")));
    store.setItem(named(QStringLiteral("b")));
    store.setItem(named(QStringLiteral("c")));
    // Id 2 exists, so B replaces b at its place; id 17 does not, so x is appended under the next
    // id, 4, and the 17 it asked for is dropped.
    store.setItem(named(QStringLiteral("B"), 2));
    QCOMPARE(names(store.items()), (QStringList{"1:a", "2:B", "3:c"}));
    store.setItem(named(QStringLiteral("x"), 17));
    QCOMPARE(names(store.items()), (QStringList{"1:a", "2:B", "3:c", "4:x"}));
}

void TestAttachmentManager::everyChangeIsOnDisk()
{
    Repo r;
    AttachmentManager store(r.repo);
    store.setItem(named(QStringLiteral("a")));
    store.setItem(named(QStringLiteral("b")));
    // Each temporary manager reads the file afresh, so it sees only what setItem and remove have
    // already written.
    QCOMPARE(names(AttachmentManager(r.repo).items()), (QStringList{"1:a", "2:b"}));
    Attachment renamed = store.item(2);
    renamed.description = QStringLiteral("second");
    store.setItem(renamed);
    QCOMPARE(AttachmentManager(r.repo).item(2).description, QStringLiteral("second"));
    store.remove(1);
    QCOMPARE(names(AttachmentManager(r.repo).items()), QStringList{"2:b"});
}

void TestAttachmentManager::failedWriteChangesNothing()
{
    Repo r;
    AttachmentManager store(r.repo);
    store.setItem(named(QStringLiteral("a")));
    // A folder in the file's place: the new file can never replace it.
    QVERIFY(QFile::remove(r.storePath()));
    QVERIFY(QDir().mkpath(r.storePath()));
    // Both setItem and remove throw and leave the records as they were; once the folder is gone, b
    // gets 2, so the failed attempt used up no id.
    QVERIFY_THROWS_EXCEPTION(HN::Exception, store.setItem(named(QStringLiteral("b"))));
    QVERIFY_THROWS_EXCEPTION(HN::Exception, store.remove(1));
    QCOMPARE(names(store.items()), QStringList{"1:a"});
    QVERIFY(QDir(r.storePath()).removeRecursively());
    store.setItem(named(QStringLiteral("b")));
    QCOMPARE(names(store.items()), (QStringList{"1:a", "2:b"}));
}

void TestAttachmentManager::itemOfAbsentId()
{
    Repo r;
    AttachmentManager store(r.repo);
    try {
        store.item(5);
        QFAIL("no exception");
    } catch (const HN::Exception &e) {
        QCOMPARE(e.context(), QStringLiteral("AttachmentManager::I::item()"));
        QCOMPARE(e.message(), QStringLiteral("Error: Item with id 5 doesn't exist"));
    }
}

void TestAttachmentManager::hashList()
{
    Repo r;
    AttachmentManager store(r.repo);
    using Set = std::unordered_set<HN::Hash, HN::Hash::Hasher>;
    // An empty store still reports its own file's hash, so the collector keeps the store file
    // itself.
    QVERIFY(store.getHashList() == Set{StoreHash});
    store.setItem(named(QStringLiteral("a")));
    store.setItem(named(QStringLiteral("b")));
    QVERIFY(store.getHashList()
            == (Set{StoreHash, HN::Hash::fromString(QStringLiteral("a")), HN::Hash::fromString(QStringLiteral("b"))}));
}

void TestAttachmentManager::hashListWhileChanging()
{
    Repo r;
    AttachmentManager store(r.repo);
    std::atomic<bool> done{false};
    std::atomic<int> lists{0};
    std::atomic<bool> ok{true};
    // Calls getHashList on another thread while the main thread changes records; each list must
    // contain StoreHash, and lists counts the calls so the check is not vacuous.
    std::thread collector([&] {
        while (!done.load()) {
            const auto list = store.getHashList();
            if (!list.count(StoreHash))
                ok = false;
            ++lists;
        }
    });
    for (int i = 0; i < 60; ++i) {
        store.setItem(named(QStringLiteral("a%0").arg(i)));
        // The i-th record added gets id i + 1, so this removes it again: i = 0, 3, …, 57 removes
        // 20 of the 60, leaving 40 records plus StoreHash, 41 hashes.
        if (i % 3 == 0)
            store.remove(i + 1);
    }
    done = true;
    collector.join();
    QVERIFY(ok.load());
    QVERIFY(lists.load() > 0);
    QCOMPARE(store.getHashList().size(), size_t(1 + 60 - 20));
}

void TestAttachmentManager::import_data()
{
    // Columns: the input bytes, the expected type number, name and properties (without "source
    // file"), and an error pattern with %0 for the input path; an empty error means the import
    // succeeds.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("properties");
    QTest::addColumn<QString>("error");

    const QByteArray csv = "Iteration,EventId,Subject\n1,1,100.5\n3,2,20\n";
    const QByteArray layer = "Properties:\nRetention\nLimit\nOccurrence:\nOccLayer = min(max(OccSubject - Retention, 0), "
                             "Limit)\nAllocation:\nLayer = OccLayer\n";
    const QByteArray lossModule = "Properties:\nseed\nIteration:\nSubject = seed\ninsert\n";
    const QVariantMap none;

    QTest::newRow("csv loss file") << csv << 2 << "Loss File" << QVariantMap{{"iterations", 10}} << "";
    QTest::newRow("csv heading only") << QByteArray("Iteration,Subject\n") << 2 << "Loss File"
                                      << QVariantMap{{"iterations", 0}} << "";
    QTest::newRow("layer module") << layer << 1 << "Layer Module" << QVariantMap{{"Retention", 0}, {"Limit", 0}} << "";
    QTest::newRow("loss module") << lossModule << 3 << "Loss Module" << QVariantMap{{"seed", 0}} << "";
    // These rows are recognised as no kind: they load with type 0, an empty name and no
    // properties.
    QTest::newRow("lower-case occurrence") << QByteArray("occurrence Allocation\n") << 0 << "" << none << "";
    QTest::newRow("neither") << QByteArray("Nothing to see here\nat all\n") << 0 << "" << none << "";
    QTest::newRow("one-line text") << QByteArray("A line that is no heading") << 0 << "" << none << "";
    // Both failing rows expect the input path in the message: 2 MiB is refused as too large, no
    // bytes as empty or unreadable.
    QTest::newRow("2 MiB") << QByteArray(2 * 1024 * 1024, 'x') << 0 << "" << none << "Error: Attachment '%0' too large";
    QTest::newRow("empty") << QByteArray() << 0 << "" << none << "Error: Attachment '%0' is empty or unreadable";
}

void TestAttachmentManager::import()
{
    QFETCH(QByteArray, content);
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QVariantMap, properties);
    QFETCH(QString, error);

    Repo r;
    AttachmentManager store(r.repo);
    const QString path = r.write(QStringLiteral("input.kvd"), content);
    QVERIFY(!path.isEmpty());
    // Files under bin before the import, to see exactly what the import added.
    const QStringList before = r.files();
    // A failed import throws with the load context and leaves the repository's files unchanged.
    if (!error.isEmpty()) {
        try {
            store.load(path);
            QFAIL("no exception");
        } catch (const HN::Exception &e) {
            QCOMPARE(e.context(), QStringLiteral("AttachmentManager::I::load()"));
            QCOMPARE(e.message(), error.arg(path));
        }
        QCOMPARE(r.files(), before);
        return;
    }

    const Attachment a = store.load(path);
    // load makes a record but does not add it: the id stays 0 and the store stays empty until the
    // caller passes it to setItem.
    QCOMPARE(a.id, 0);
    QCOMPARE(a.type, type);
    QCOMPARE(a.name, name);
    // Every successful import adds the input path as "source file".
    properties.insert(QStringLiteral("source file"), path);
    QCOMPARE(a.properties, properties);
    QVERIFY(store.items().empty());

    const QString stored = r.repo.path(a.hash, false);
    switch (AttachmentType(type)) {
    // Nothing recognised: an empty hash and nothing stored.
    case AttachmentType::Unknown:
        QCOMPARE(a.hash, HN::Hash());
        QCOMPARE(r.files(), before);
        break;
    // The stored file differs from the input, so the hash is of the stored bytes. Loading the
    // stored copy or the input again gives the same hash, and the repository still gains only one
    // file.
    case AttachmentType::LossFile: {
        // The binary form is stored, whatever was imported.
        QCOMPARE(a.hash, HN::Hash::fromFileContents(stored));
        QVERIFY(a.hash != HN::Hash::fromFileContents(path));
        ZR::LossFile copy(stored);
        QCOMPARE(copy.iterations(), properties.value(QStringLiteral("iterations")).toInt());
        QCOMPARE(copy.rowCount(), ZR::LossFile(path).rowCount());
        // The binary form imports to the same content.
        QCOMPARE(store.load(stored).hash, a.hash);
        QCOMPARE(store.load(path).hash, a.hash);
        QCOMPARE(r.files().size(), before.size() + 1);
        break;
    }
    // Other kinds are stored byte for byte, and their hash in hex equals the SHA-256 of the input.
    default:
        QCOMPARE(readAll(stored), content);
        QCOMPARE(a.hash.toHex(), QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(r.files().size(), before.size() + 1);
        break;
    }
}

void TestAttachmentManager::importThatCannotBeStored_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("loss file") << QByteArray("Iteration,Subject\n1,100\n");
    QTest::newRow("loss module") << QByteArray("Properties:\nseed\nIteration:\nSubject = seed\ninsert\n");
}

// A failure once the kind is known is an error, never a record without content.
void TestAttachmentManager::importThatCannotBeStored()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    // A file where the repository's tree should be: nothing can be stored.
    QVERIFY(writeAll(dir.filePath(QStringLiteral("bin")), "not a folder"));
    HN::RepoManager repo(dir.path());
    AttachmentManager store(repo);
    const QString path = dir.filePath(QStringLiteral("input.kvd"));
    QVERIFY(writeAll(path, content));
    // Both rows are recognised kinds, so being unable to store the content must throw, with the
    // input path in the message.
    try {
        store.load(path);
        QFAIL("no exception");
    } catch (const HN::Exception &e) {
        QCOMPARE(e.context(), QStringLiteral("AttachmentManager::I::load()"));
        QVERIFY2(e.message().contains(path), qPrintable(e.message()));
    }
}

void TestAttachmentManager::fullDisk_data()
{
    // The empty row tests a store change; the others test an import of each stored kind.
    QTest::addColumn<QByteArray>("import");
    QTest::newRow("store change") << QByteArray();
    QTest::newRow("loss file import") << QByteArray("Iteration,Subject\n1,100\n2,50\n");
    QTest::newRow("module import") << QByteArray("Properties:\nseed\nIteration:\nSubject = seed\ninsert\n");
}

// On a full disk nothing short is kept: the change or import fails, the old
// store file and the repository stay as they were.
void TestAttachmentManager::fullDisk()
{
    QFETCH(QByteArray, import);
    FullDisk disk;
    if (!disk.ready())
        QSKIP(disk.why());
    QTemporaryDir outside;
    const QString input = outside.filePath(QStringLiteral("input.kvd"));
    QVERIFY(writeAll(input, import));

    HN::RepoManager repo(disk.path(QStringLiteral("repo")));
    AttachmentManager store(repo);
    // The golden record is written before the disk fills, so there is a store file that must stay
    // intact.
    store.setItem(goldenRecord());
    const QString storePath = repo.path(StoreHash, false);
    const QByteArray before = readAll(storePath);
    // Leaves no free space at all, counted in whole pages.
    QVERIFY(disk.fill(0));

    if (import.isEmpty())
        QVERIFY_THROWS_EXCEPTION(HN::Exception, store.setItem(named(QStringLiteral("new"))));
    else
        QVERIFY_THROWS_EXCEPTION(HN::Exception, store.load(input));
    QCOMPARE(names(store.items()), QStringList{QStringLiteral("1:Cat XX")});
    QCOMPARE(readAll(storePath), before);
    // Only the store file under bin: no partial content or temporary file stayed behind.
    QDirIterator it(disk.path(QStringLiteral("repo/bin")), QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    QCOMPARE(files, QStringList{storePath});

    // Deleting the filler frees the space; the same change or import then succeeds, and a new
    // manager reads two records.
    QVERIFY(disk.release());
    const Attachment a = import.isEmpty() ? named(QStringLiteral("new")) : store.load(input);
    if (!import.isEmpty())
        QVERIFY(repo.exists(a.hash));
    store.setItem(a);
    QCOMPARE(AttachmentManager(repo).items().size(), size_t(2));
}

QTEST_GUILESS_MAIN(TestAttachmentManager)
#include "tst_attachmentmanager.moc"
