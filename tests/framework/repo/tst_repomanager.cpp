/*
 * Tests RepoManager, a file store in which each hash lives at <base>/repo/bin/<first two hex
 * digits>/<hex>. The tests cover path and temp-name building, copy and move under Keep, Replace
 * and Fail, failure cases, stores across file systems and onto a full disk, concurrent stores, the
 * memory kept by exists(), and clean(). clean() removes an unused name only on its second unforced
 * pass, or at once when forced. Each test gets a fresh temporary directory and a logger installed
 * as the global instance, and logLinesContaining() reads that log back to check which failures
 * were reported and how often.
 */
#include "framework/core/hnhash.h"
#include "framework/core/hnlogger.h"
#include "framework/repo/hnrepomanager.h"
#include "tests/common/fulldisk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using HN::Hash;
using HN::RepoManager;
using Handling = HN::RepoManager::ExistHandling;
using HashSet = std::unordered_set<Hash, Hash::Hasher>;

// Lets ExistHandling serve as a QTest data column that QFETCH can read.
Q_DECLARE_METATYPE(HN::RepoManager::ExistHandling)

namespace {

// Creates the parent folders first, so files can be placed at paths the repository never made. If
// QVERIFY2 fails, the failure is recorded and only this helper returns.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing file reads as an empty array, so comparing with QByteArray() accepts either an
    // absent file or an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry below dir (links not followed), relative to it, sorted.
QStringList tree(const QString &dir)
{
    QStringList result;
    // Hidden makes the dot-named marker visible, and System makes dangling symlinks appear in the
    // listing.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        result << QDir(dir).relativeFilePath(it.next());
    // Sorting makes comparisons independent of the order the directory is iterated in.
    result.sort();
    return result;
}

Hash hashOf(const char *text)
{
    return Hash::fromString(QString::fromLatin1(text));
}

// A hash whose two first digits differ from every hash in the list.
Hash hashWithOtherPrefix(const std::vector<Hash> &others)
{
    // The loop has no bound and ends at the first candidate whose first byte differs from every
    // other hash's first byte. That byte gives the two-digit folder name, so the candidate is
    // stored in a folder of its own.
    for (int i = 0;; ++i) {
        const Hash candidate = Hash::fromString(QStringLiteral("other %1").arg(i));
        bool clash = false;
        for (const Hash &h : others)
            clash = clash || h.bytes()[0] == candidate.bytes()[0];
        if (!clash)
            return candidate;
    }
}

} // namespace

class TestRepoManager : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HN::Logger> m_logger;

    QString base() const { return m_dir->path(); }
    QString root() const { return m_dir->filePath(QStringLiteral("repo/bin")); }

    QStringList logLinesContaining(const QString &text) const
    {
        QStringList result;
        // Reads the whole log on each call, so the count includes every matching line written
        // since init().
        const QStringList lines =
            QString::fromUtf8(readFile(m_dir->filePath(QStringLiteral("logs/repo-01.log")))).split(QLatin1Char('\n'));
        for (const QString &line : lines)
            if (line.contains(text))
                result << line;
        return result;
    }

    // Files under the root apart from the repository's marker.
    QStringList repoTree() const
    {
        QStringList result = tree(root());
        // Removed so that the expected lists only have to name stored files and folders.
        result.removeAll(QStringLiteral(".vornick-repository"));
        return result;
    }

private slots:
    void init()
    {
        // Each test gets a fresh directory, and the logger installed as the global instance, so
        // RepoManager's messages land in a file that this test can read.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_logger = std::make_unique<HN::Logger>();
        m_logger->open(QStringLiteral("repo"), m_dir->filePath(QStringLiteral("logs")), 1, 5);
        HN::Logger::setInstance(m_logger.get());
    }

    void cleanup()
    {
        // The instance is cleared before the logger is destroyed, so no later log call can reach a
        // logger that no longer exists.
        HN::Logger::setInstance(nullptr);
        m_logger.reset();
        m_dir.reset();
    }

    void pathsAndLayout()
    {
        // The base contains "..", yet the expected paths are built from root() without it, so the
        // manager must normalise its base.
        RepoManager repo(base() + QStringLiteral("/repo/../repo"));
        // A null hash gives an empty path whether or not folders were asked for.
        QCOMPARE(repo.path(Hash(), true), QString());
        QCOMPARE(repo.path(Hash(), false), QString());
        QVERIFY(!QFileInfo::exists(root()));

        const Hash hash = hashOf("model");
        const QString hex = hash.toHex();
        const QString expected = root() + QLatin1Char('/') + hex.left(2) + QLatin1Char('/') + hex;
        // With false nothing is created, and with true only the two-digit folder is created, not
        // the file.
        QCOMPARE(repo.path(hash, false), expected);
        QVERIFY(!QFileInfo::exists(root()));
        QCOMPARE(repo.path(hash, true), expected);
        QVERIFY(QFileInfo(root() + QLatin1Char('/') + hex.left(2)).isDir());
        QVERIFY(!QFileInfo::exists(expected));

        // Each call gives a new name under root, inside a folder that already exists, naming a
        // file that does not exist yet.
        const QString a = repo.temp();
        const QString b = repo.temp();
        QVERIFY(a != b);
        for (const QString &t : {a, b}) {
            QVERIFY(t.startsWith(root() + QLatin1Char('/')));
            QVERIFY(QFileInfo(QFileInfo(t).absolutePath()).isDir());
            QVERIFY(!QFileInfo::exists(t));
        }
    }

    void store_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<Handling>("handling");
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<bool>("sourceInTree");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("sourceStays");

        // Keep leaves an existing target untouched but still reports success, Replace overwrites
        // it, and Fail returns false only when the target is present. A move removes its source
        // whenever it succeeds. For example, "copy fail, present" expects false, "old" at the
        // target, and the source still in place.
        const QByteArray oldContent("old"), newContent("new");
        QTest::newRow("copy keep, absent") << false << Handling::Keep << false << false << true << newContent << true;
        QTest::newRow("copy keep, present") << false << Handling::Keep << true << false << true << oldContent << true;
        QTest::newRow("copy replace, absent") << false << Handling::Replace << false << false << true << newContent << true;
        QTest::newRow("copy replace, present") << false << Handling::Replace << true << false << true << newContent << true;
        QTest::newRow("copy fail, absent") << false << Handling::Fail << false << false << true << newContent << true;
        QTest::newRow("copy fail, present") << false << Handling::Fail << true << false << false << oldContent << true;
        QTest::newRow("move keep, absent") << true << Handling::Keep << false << true << true << newContent << false;
        QTest::newRow("move keep, present") << true << Handling::Keep << true << true << true << oldContent << false;
        QTest::newRow("move replace, absent") << true << Handling::Replace << false << true << true << newContent << false;
        QTest::newRow("move replace, present") << true << Handling::Replace << true << true << true << newContent << false;
        QTest::newRow("move fail, absent") << true << Handling::Fail << false << true << true << newContent << false;
        QTest::newRow("move fail, present") << true << Handling::Fail << true << true << false << oldContent << true;
        QTest::newRow("move from outside, absent") << true << Handling::Keep << false << false << true << newContent << false;
        QTest::newRow("move from outside, present") << true << Handling::Replace << true << false << true << newContent << false;
    }

    // Each case also checks that nothing is left behind in the tree.
    void store()
    {
        QFETCH(bool, move);
        QFETCH(Handling, handling);
        QFETCH(bool, targetExists);
        QFETCH(bool, sourceInTree);
        QFETCH(bool, result);
        QFETCH(QByteArray, target);
        QFETCH(bool, sourceStays);

        RepoManager repo(base() + QStringLiteral("/repo"));
        const Hash hash = hashOf("result");
        const QString targetPath = repo.path(hash, true);
        if (targetExists)
            writeFile(targetPath, "old");
        // A source made by temp() lies under root and is therefore counted in the tree check
        // below.
        const QString source = sourceInTree ? repo.temp() : m_dir->filePath(QStringLiteral("outside/source"));
        writeFile(source, "new");

        const bool ok = move ? repo.move(source, hash, handling) : repo.copy(source, hash, handling);
        QCOMPARE(ok, result);
        QCOMPARE(readFile(targetPath), target);
        QCOMPARE(QFileInfo::exists(source), sourceStays);

        // The tree must hold the target, plus the source only when it stayed and lies under root.
        // "move keep, present" therefore expects the target file alone, even though the new bytes
        // were discarded.
        QStringList expectedFiles{QDir(root()).relativeFilePath(targetPath)};
        if (sourceStays && sourceInTree)
            expectedFiles << QDir(root()).relativeFilePath(source);
        expectedFiles.sort();
        QStringList files;
        for (const QString &entry : repoTree())
            if (QFileInfo(root() + QLatin1Char('/') + entry).isFile())
                files << entry;
        QCOMPARE(files, expectedFiles);

        // Every failing row must leave exactly one log line with this prefix.
        if (!result)
            QCOMPARE(logLinesContaining(QStringLiteral("sys:15 lvl:1 RepoManager::")).size(), 1);
    }

    void storeFailures()
    {
        RepoManager repo(base() + QStringLiteral("/repo"));
        const Hash hash = hashOf("result");
        const QString missing = m_dir->filePath(QStringLiteral("missing"));
        // A missing source makes both move and copy fail, and each logs one line naming the source
        // and the hash's hex.
        QVERIFY(!repo.move(missing, hash, Handling::Keep));
        QVERIFY(!repo.copy(missing, hash, Handling::Keep));
        QCOMPARE(logLinesContaining(QStringLiteral("RepoManager::move() Error moving file from: %1, To: %2")
                                        .arg(missing, hash.toHex()))
                     .size(),
                 1);
        QCOMPARE(logLinesContaining(QStringLiteral("RepoManager::copy() Error copying file from: %1, To: %2")
                                        .arg(missing, hash.toHex()))
                     .size(),
                 1);
        QVERIFY(!QFileInfo::exists(repo.path(hash, false)));
        // No entry may appear below a prefix folder after the failures.
        QCOMPARE(repoTree().filter(QRegularExpression(QStringLiteral("/"))), QStringList());

        // A stored file handed back to its own hash stays where it is.
        const QString stored = repo.path(hash, true);
        writeFile(stored, "kept");
        // Storing a file at its own hash's path succeeds under Keep and under Replace, and leaves
        // its content as it was.
        for (Handling handling : {Handling::Keep, Handling::Replace}) {
            QVERIFY(repo.move(stored, hash, handling));
            QVERIFY(repo.copy(stored, hash, handling));
            QCOMPARE(readFile(stored), QByteArray("kept"));
        }
    }

    // Something other than a file at a hash's path is not a stored object:
    // a Keep store must not discard the only copy against it.
    void directoryAtHashPathIsNotStored_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<Handling>("handling");
        QTest::newRow("move") << true << Handling::Keep;
        QTest::newRow("copy") << false << Handling::Keep;
        QTest::newRow("move replace") << true << Handling::Replace;
        QTest::newRow("copy replace") << false << Handling::Replace;
    }
    void directoryAtHashPathIsNotStored()
    {
        QFETCH(bool, move);
        QFETCH(Handling, handling);
        RepoManager repo(base() + QStringLiteral("/repo"));
        const Hash hash = hashOf("result");
        // Creates a directory at the file path of the hash itself, not only its prefix folder.
        QVERIFY(QDir().mkpath(repo.path(hash, true)));
        QVERIFY(!repo.exists(hash));
        const QString source = repo.temp();
        writeFile(source, "only copy");
        // Both handlings must refuse, leaving the source's bytes intact and the directory in
        // place.
        QVERIFY(!(move ? repo.move(source, hash, handling) : repo.copy(source, hash, handling)));
        QCOMPARE(readFile(source), QByteArray("only copy"));
        QVERIFY(!repo.exists(hash));
        QVERIFY(QFileInfo(repo.path(hash, false)).isDir());
    }

    // Across file systems a rename is a copy; it still arrives whole under its hash.
    void moveFromOtherFileSystem()
    {
        // /dev/shm is commonly a separate in-memory file system on Linux. The test is skipped
        // where no directory can be made there.
        QTemporaryDir other(QStringLiteral("/dev/shm/vornick-XXXXXX"));
        if (!other.isValid())
            QSKIP("no second file system at /dev/shm");
        RepoManager repo(base() + QStringLiteral("/repo"));
        const Hash hash = hashOf("from afar");
        const QString source = other.filePath(QStringLiteral("result"));
        // 1 << 20 gives 1048576 bytes, enough that the copy behind the move is not trivially
        // small.
        const QByteArray content(1 << 20, 'r');
        writeFile(source, content);
        QVERIFY(repo.move(source, hash, Handling::Keep));
        QVERIFY(!QFileInfo::exists(source));
        QCOMPARE(readFile(repo.path(hash, false)), content);
        // Exactly one file below the prefix folders means no partial copy was left next to the
        // stored object.
        const QStringList files = repoTree().filter(QStringLiteral("/"));
        QCOMPARE(files, QStringList{QDir(root()).relativeFilePath(repo.path(hash, false))});
    }

    // A repository on a full disk stores nothing short: the store fails,
    // the source stays whole, a file it was to replace stays as it was, and
    // no partial file is left behind.
    void storeOnFullDisk_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<Handling>("handling");
        QTest::addColumn<int>("bytes");
        QTest::newRow("move, small") << true << Handling::Keep << 3000;
        QTest::newRow("move, large") << true << Handling::Keep << 100000;
        QTest::newRow("copy, small") << false << Handling::Keep << 3000;
        QTest::newRow("copy, large") << false << Handling::Keep << 100000;
        // Larger than the file replaced, which must not make room by going first.
        QTest::newRow("move replace, two pages") << true << Handling::Replace << 5000;
        QTest::newRow("copy replace, two pages") << false << Handling::Replace << 5000;
        QTest::newRow("copy replace, large") << false << Handling::Replace << 100000;
    }
    void storeOnFullDisk()
    {
        QFETCH(bool, move);
        QFETCH(Handling, handling);
        QFETCH(int, bytes);
        // The test is skipped unless FullDisk is ready. After fill(0) a store must fail, and after
        // release() the same store must succeed.
        FullDisk disk;
        if (!disk.ready())
            QSKIP(disk.why());
        RepoManager repo(disk.path(QStringLiteral("repo")));
        const Hash hash = hashOf("whole");
        const QString first = repo.temp();
        writeFile(first, "first");
        // Stores one object before filling, so the snapshot taken below already includes a prefix
        // folder and a file.
        QVERIFY(repo.move(first, hashOf("first"), Handling::Keep));
        const bool replacing = handling == Handling::Replace;
        const QByteArray old("old");
        // Replace rows place a three-byte "old" file at the target, which must survive the failed
        // store.
        if (replacing)
            writeFile(repo.path(hash, true), old);
        // Folders may be made on the way; no file may be left.
        const auto files = [&] {
            QStringList result;
            for (const QString &entry : tree(disk.path(QStringLiteral("repo/bin"))))
                if (QFileInfo(disk.path(QStringLiteral("repo/bin/") + entry)).isFile())
                    result << entry;
            return result;
        };
        const QStringList before = files();
        QVERIFY(disk.fill(0));

        // From another file system, so that the move has to copy.
        const QString source = m_dir->filePath(QStringLiteral("source"));
        const QByteArray content(bytes, 's');
        writeFile(source, content);
        QVERIFY(!(move ? repo.move(source, hash, handling) : repo.copy(source, hash, handling)));
        QCOMPARE(readFile(source), content);
        // The target exists afterwards only in Replace rows, where the old file was already there.
        QCOMPARE(repo.exists(hash), replacing);
        QCOMPARE(readFile(repo.path(hash, false)), replacing ? old : QByteArray());
        QCOMPARE(files(), before);

        QVERIFY(disk.release());
        // Once space is released the same call succeeds. A move then removes its source, while a
        // copy leaves it.
        QVERIFY(move ? repo.move(source, hash, handling) : repo.copy(source, hash, handling));
        QCOMPARE(readFile(repo.path(hash, false)), content);
        QCOMPARE(QFileInfo::exists(source), !move);
    }

    // Eight threads store identical bytes to one hash under Keep. Even indices copy and odd ones
    // move, so i = 3 moves.
    void concurrentKeep()
    {
        RepoManager repo(base() + QStringLiteral("/repo"));
        const Hash hash = hashOf("shared result");
        constexpr int Producers = 8;
        std::vector<QString> sources;
        for (int i = 0; i < Producers; ++i) {
            sources.push_back(repo.temp());
            writeFile(sources.back(), "same bytes");
        }
        std::atomic<int> succeeded{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < Producers; ++i)
            threads.emplace_back([&, i] {
                if (i % 2 ? repo.move(sources[i], hash, Handling::Keep) : repo.copy(sources[i], hash, Handling::Keep))
                    ++succeeded;
            });
        for (std::thread &t : threads)
            t.join();
        // All eight succeed, including those that found the target already present.
        QCOMPARE(succeeded.load(), Producers);
        QCOMPARE(readFile(repo.path(hash, false)), QByteArray("same bytes"));
        // Only the odd indices moved, so only their sources must be gone.
        for (int i = 1; i < Producers; i += 2)
            QVERIFY(!QFileInfo::exists(sources[i]));
    }

    void existsRemembersPositiveAnswers()
    {
        RepoManager repo(base() + QStringLiteral("/repo"));
        const Hash hash = hashOf("task");
        // A null hash never exists.
        QVERIFY(!repo.exists(Hash()));
        QVERIFY(!repo.exists(hash));
        writeFile(repo.path(hash, true), "rows");
        QVERIFY(repo.exists(hash)); // a negative answer was not kept
        QVERIFY(QFile::remove(repo.path(hash, false)));
        QVERIFY(repo.exists(hash)); // the positive one is

        // Only a clean that removes the file itself makes it forget.
        writeFile(repo.path(hash, false), "rows");
        // A forced clean with no used hashes removes the file, and the remembered positive answer
        // goes with it.
        repo.clean({}, true);
        QVERIFY(!QFileInfo::exists(repo.path(hash, false)));
        QVERIFY(!repo.exists(hash));
    }

    void cleanTwoPasses()
    {
        RepoManager repo(base() + QStringLiteral("/repo"));
        const Hash used = hashOf("used");
        const Hash later = hashOf("used later");
        // Placed in a prefix folder of its own, so that removing its file empties that folder and
        // lets the folder go.
        const Hash unusedDirHash = hashWithOtherPrefix({used, later});
        const QString usedPath = repo.path(used, true);
        const QString laterPath = repo.path(later, true);
        const QString unusedDir = QFileInfo(repo.path(unusedDirHash, true)).absolutePath();
        writeFile(usedPath, "u");
        // A "-wal" sibling of a used name is kept along with it.
        writeFile(usedPath + QStringLiteral("-wal"), "w");
        writeFile(laterPath, "l");
        writeFile(repo.path(unusedDirHash, false), "x");
        // The upper-case spelling of a used name does not count as used, and is removed.
        const QString upper = QFileInfo(usedPath).absolutePath() + QLatin1Char('/') + used.toHex().toUpper();
        writeFile(upper, "U");
        // A hash-named file directly under root, outside any prefix folder, is removed.
        const QString loose = root() + QLatin1Char('/') + later.toHex();
        writeFile(loose, "loose");
        const QString stray = QFileInfo(usedPath).absolutePath() + QLatin1Char('/') + hashOf("stray").toHex();
        writeFile(stray, "s");

        const QStringList before = repoTree();
        // A first pass only records what is unused and changes nothing.
        repo.clean({used}, false);
        QCOMPARE(repoTree(), before);

        // In use by the second pass: stays and leaves the watch list.
        repo.clean({used, later}, false);
        QVERIFY(QFileInfo::exists(usedPath));
        QVERIFY(QFileInfo::exists(usedPath + QStringLiteral("-wal")));
        QVERIFY(QFileInfo::exists(laterPath));
        QVERIFY(!QFileInfo::exists(upper));
        QVERIFY(!QFileInfo::exists(loose));
        QVERIFY(!QFileInfo::exists(stray));
        // The folder goes in the same pass as its only file.
        QVERIFY(!QFileInfo::exists(unusedDir));

        // `later` is unused from this third pass onwards, so it is only recorded here and removed
        // on the fourth pass.
        repo.clean({used}, false);
        QVERIFY(QFileInfo::exists(laterPath));
        repo.clean({used}, false);
        QVERIFY(!QFileInfo::exists(laterPath));
        // A folder emptied by a pass goes in the same pass.
        QStringList expected{used.toHex().left(2), used.toHex().left(2) + QLatin1Char('/') + used.toHex(),
                             used.toHex().left(2) + QLatin1Char('/') + used.toHex() + QStringLiteral("-wal")};
        expected.sort();
        QCOMPARE(repoTree(), expected);
    }

    void cleanForce()
    {
        RepoManager repo(base() + QStringLiteral("/repo"));
        const Hash used = hashOf("used");
        const Hash unused = hashWithOtherPrefix({used});
        writeFile(repo.path(used, true), "u");
        writeFile(repo.path(unused, true), "x");
        writeFile(repo.path(unused, false) + QStringLiteral("-shm"), "x");
        // A forced pass removes unused names at once, "-shm" sibling included, with no earlier
        // pass needed.
        repo.clean({used}, true);
        // Only the used hash's folder and file remain.
        QCOMPARE(repoTree(), (QStringList{used.toHex().left(2), used.toHex().left(2) + QLatin1Char('/') + used.toHex()}));
        repo.clean({}, true);
        QCOMPARE(repoTree(), QStringList());
    }

    // A file written into an unused folder after a pass keeps its own two passes.
    void cleanSparesNewFilesInWatchedFolder()
    {
        RepoManager repo(base() + QStringLiteral("/repo"));
        // temp() has already made this folder, and the first pass below records it as empty.
        const QString folder = QFileInfo(repo.temp()).absolutePath();
        repo.clean({}, false);
        // The folder name followed by the rest of a hash's hex, so the new file looks like a
        // stored name whose leading digits match its folder.
        const QString fresh = folder + QLatin1Char('/') + QFileInfo(folder).fileName()
                              + hashOf("fresh").toHex().mid(2);
        writeFile(fresh, "being written");
        // The file was written after the first pass, so this pass only records it.
        repo.clean({}, false);
        QVERIFY(QFileInfo::exists(fresh));
        repo.clean({}, false);
        // The third pass removes it, and the folder it emptied goes with it.
        QVERIFY(!QFileInfo::exists(fresh));
        QVERIFY(!QFileInfo::exists(folder));
    }

    // A root the repository did not create is never emptied.
    void cleanLeavesExistingBinAlone()
    {
        // Puts user files into a bin folder before any repository exists, including names shaped
        // like stored hashes.
        const QString userBin = base() + QStringLiteral("/home/bin");
        const Hash hash = hashOf("looks like ours");
        const QStringList userFiles{QStringLiteral("script.sh"), QStringLiteral("ab/tool"), hash.toHex(),
                                    hash.toHex().left(2) + QLatin1Char('/') + hash.toHex()};
        for (const QString &file : userFiles)
            writeFile(userBin + QLatin1Char('/') + file, "user data");
        const QStringList before = tree(userBin);

        // The repository's root becomes this pre-existing home/bin.
        RepoManager repo(base() + QStringLiteral("/home"));
        writeFile(repo.temp(), "temp");
        writeFile(repo.path(hashOf("other"), true), "other");
        // Two unforced passes followed by a forced one.
        for (int pass = 0; pass < 3; ++pass)
            repo.clean({}, pass == 2);
        for (const QString &file : userFiles)
            QCOMPARE(readFile(userBin + QLatin1Char('/') + file), QByteArray("user data"));
        // The tree grew, because the repository's own files were not removed either.
        QVERIFY(tree(userBin).size() > before.size());
        // One line over all three passes.
        QCOMPARE(logLinesContaining(QStringLiteral("was not created by a repository")).size(), 1);
    }

    // Inside its own root, only the repository's names are removed.
    void cleanLeavesForeignNamesAlone()
    {
        // Foreign entries are spread over several places: the root, a foreign folder, a prefix
        // folder, a sub-folder of it holding a hash-named file at the wrong depth, and a ".bak"
        // sibling.
        RepoManager repo(base() + QStringLiteral("/repo"));
        const Hash unused = hashOf("unused");
        const QString dir = QFileInfo(repo.path(unused, true)).absolutePath();
        writeFile(repo.path(unused, false), "x");
        const QStringList foreign{QStringLiteral("notes.txt"), QStringLiteral("zz"), QStringLiteral("zz/file"),
                                  QFileInfo(dir).fileName() + QStringLiteral("/readme"),
                                  QFileInfo(dir).fileName() + QStringLiteral("/sub"),
                                  QFileInfo(dir).fileName() + QStringLiteral("/sub/") + unused.toHex(),
                                  QFileInfo(dir).fileName() + QLatin1Char('/') + unused.toHex()
                                      + QStringLiteral(".bak")};
        for (const QString &entry : foreign)
            if (!entry.endsWith(QLatin1String("zz")) && !entry.endsWith(QLatin1String("sub")))
                writeFile(root() + QLatin1Char('/') + entry, "mine");

        repo.clean({}, false);
        repo.clean({}, false);
        repo.clean({}, true);
        QStringList expected = foreign;
        // The prefix folder stays, because foreign files remain in it after the unused file is
        // removed.
        expected << QFileInfo(dir).fileName();
        expected.sort();
        QCOMPARE(repoTree(), expected);
        QCOMPARE(logLinesContaining(QStringLiteral("Leaving alone")).size(), 5); // once each, not per pass
    }

    void cleanRemovesLinksNotTargets()
    {
        const QString outside = base() + QStringLiteral("/outside");
        writeFile(outside + QStringLiteral("/precious"), "keep me");
        RepoManager repo(base() + QStringLiteral("/repo"));
        const Hash used = hashOf("used");
        const Hash unused = hashWithOtherPrefix({used});
        writeFile(repo.path(used, true), "u");
        // A symlink that takes the place of a prefix folder and points outside the repository.
        const QString dirLink = root() + QLatin1Char('/') + unused.toHex().left(2);
        // A symlink named like an unused hash, sitting inside the used hash's folder.
        const QString fileLink = QFileInfo(repo.path(used, false)).absolutePath() + QLatin1Char('/') + unused.toHex();
        QVERIFY(QFile::link(outside, dirLink));
        QVERIFY(QFile::link(outside + QStringLiteral("/precious"), fileLink));
        // A dangling symlink with a hash name, placed directly under root.
        const QString dangling = root() + QLatin1Char('/') + hashOf("gone").toHex();
        QVERIFY(QFile::link(base() + QStringLiteral("/nowhere"), dangling));

        repo.clean({used}, false);
        repo.clean({used}, false);
        QVERIFY(!QFileInfo(dirLink).isSymLink());
        QVERIFY(!QFileInfo(fileLink).isSymLink());
        QVERIFY(!QFileInfo(dangling).isSymLink());
        QCOMPARE(readFile(outside + QStringLiteral("/precious")), QByteArray("keep me"));
        // Nothing was added to or removed from the outside folder, so the clean did not follow the
        // folder link.
        QCOMPARE(tree(outside), QStringList{QStringLiteral("precious")});
        QCOMPARE(readFile(repo.path(used, false)), QByteArray("u"));
    }
};

QTEST_GUILESS_MAIN(TestRepoManager)
#include "tst_repomanager.moc"
