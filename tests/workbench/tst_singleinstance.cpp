/*
 * Tests SingleInstance. The first start of a key holds a lock and a block file in the user's
 * runtime folder. A later start with the same key writes its path and a flag of 1 into that block,
 * then reports a hand-over, and the first instance collects this with takePending. The first
 * instance is either this process or a helper run in "hold" mode, and every later start is a
 * separate singleinstance_helper run whose printed line and exit code are checked. initTestCase
 * points TMPDIR at a private folder, init restores XDG_RUNTIME_DIR before each test, and freshKey
 * gives each test files of its own.
 */
#include "workbench/singleinstance.h"

#include "framework/platform/hnprivatefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Another local user, for the files a test makes foreign.
constexpr uid_t Nobody = 65534;

// Reads XDG_RUNTIME_DIR at call time, so it follows whatever init or the test last set; it returns
// an empty string when the variable is unset.
QString runtimeFolder()
{
    return QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
}

// The default folder is read on every call. For example, key "tst_si-42-3" with folder "/r" gives
// "/r/tst_si-42-3.block". The fallback tests pass their own folder instead.
QString blockFile(const QString &key, const QString &folder = runtimeFolder())
{
    return folder + QLatin1Char('/') + key + QStringLiteral(".block");
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as no bytes, which flagOf then reports as -1.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only if the open, the complete write and the flush all succeed; opening WriteOnly
    // replaces any earlier contents.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// A block as a writer leaves it: flag 1 and the path.
QByteArray blockHolding(const QString &path)
{
    // All bytes start at zero, so everything after the path stays zero.
    QByteArray bytes(SingleInstance::BlockSize, '\0');
    const qint32 one = 1;
    // The flag takes the first four bytes in host order, which is how flagOf reads it back.
    std::memcpy(bytes.data(), &one, sizeof one);
    // The path is copied as raw UTF-16 units with no terminator. For example,
    // "/their/injected.zrm" has 19 units and so fills 38 bytes from PathOffset.
    std::memcpy(bytes.data() + SingleInstance::PathOffset, path.utf16(), path.size() * sizeof(char16_t));
    return bytes;
}

} // namespace

// Second starts are real processes (singleinstance_helper); the first
// instance is this test or a helper that holds the block.
class tst_SingleInstance : public QObject
{
    Q_OBJECT

private:
    // Holds the tmp and runtime subfolders made in initTestCase; all of it is removed with the
    // test object.
    QTemporaryDir m_runtime;
    // Path of the 0700 runtime subfolder that init puts back into XDG_RUNTIME_DIR.
    QString m_xdg;
    // Raised by each freshKey call, so no two tests in one run share a key.
    int m_count = 0;

    // Combines the process id and the counter, so the third key of process 4242 is
    // "tst_si-4242-3". Separate test runs and separate tests never meet.
    QString freshKey() { return QStringLiteral("tst_si-%0-%1").arg(QCoreApplication::applicationPid()).arg(++m_count); }

    // The helper must sit beside the test executable; initTestCase fails early if it is missing.
    static QString helper() { return QCoreApplication::applicationDirPath() + QStringLiteral("/singleinstance_helper"); }

    struct Run
    {
        // Stays -1 when the helper does not finish within 20 seconds, and becomes -2 when it ends
        // abnormally rather than by exiting.
        int exitCode = -1;
        QString out;
        QString err;
    };

    static Run startHelper(const QString &key, const QStringList &more = {}, const QString &folder = {},
                           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        // Only relativePathArrivesAbsolute passes a folder, so that the relative path is resolved
        // against it.
        if (!folder.isEmpty())
            process.setWorkingDirectory(folder);
        // The helper receives "start", the key, and then any extra arguments, such as the path to
        // hand over.
        process.start(helper(), QStringList{QStringLiteral("start"), key} + more);
        Run run;
        if (!process.waitForFinished(20000))
            return run;
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        // Trimmed so comparisons ignore the trailing newline.
        run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        run.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
        return run;
    }

    // Reads the flag from the key's block in the current runtime folder. It returns -1 for a
    // missing file or one shorter than four bytes, which keeps that case apart from a cleared flag
    // of 0.
    static qint32 flagOf(const QString &key)
    {
        const QByteArray bytes = contents(blockFile(key));
        if (bytes.size() < 4)
            return -1;
        qint32 flag = 0;
        std::memcpy(&flag, bytes.constData(), sizeof flag);
        return flag;
    }

    // Tests that hand files to Nobody call chown, which needs effective uid 0; those tests skip
    // otherwise.
    static bool isRoot() { return ::geteuid() == 0; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        // The lock and block files stay in these folders.
        QVERIFY(QDir(m_runtime.path()).mkpath(QStringLiteral("tmp")));
        QVERIFY(QDir(m_runtime.path()).mkpath(QStringLiteral("runtime")));
        m_xdg = m_runtime.filePath(QStringLiteral("runtime"));
        // The runtime folder must be owner-only. unsafeRuntimeFolderIsNotUsed shows that a folder
        // the group or others may write is refused.
        QVERIFY(QFile::setPermissions(m_xdg, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Keeps the fallback folder inside m_runtime, at tmp/vornick-<euid>. The fallback tests
        // look there, and filesInTheRuntimeFolder checks that nothing landed there.
        qputenv("TMPDIR", QFile::encodeName(m_runtime.filePath(QStringLiteral("tmp"))));
        QVERIFY(QFileInfo::exists(helper()));
    }

    // Runs before every test function and undoes the changes made by tests that unset
    // XDG_RUNTIME_DIR or point it elsewhere.
    void init() { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_xdg)); }

    void handOverToRunningInstance()
    {
        const QString key = freshKey();
        SingleInstance first(key);
        QCOMPARE(first.start(QString()), SingleInstance::Start::First);
        QVERIFY(first.hasBlock());

        // The name has a space and a non-ASCII letter, and both must arrive unchanged through the
        // helper's arguments and the UTF-16 block.
        const QString file = m_runtime.filePath(QStringLiteral("losses é.hplf"));
        const Run second = startHelper(key, {file});
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(second.out, QStringLiteral("handed-over 0"));

        // After this the flag is 0 and a second takePending reports nothing, so each hand-over is
        // delivered once.
        const SingleInstance::Pending pending = SingleInstance::takePending(key);
        QVERIFY(pending.activate);
        QCOMPARE(pending.path, file);
        QCOMPARE(flagOf(key), 0);
        QVERIFY(!SingleInstance::takePending(key).activate);
    }

    void secondStartWithoutPathLeavesBlock()
    {
        const QString key = freshKey();
        SingleInstance first(key);
        QCOMPARE(first.start(QString()), SingleInstance::Start::First);
        const Run second = startHelper(key);
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(second.out, QStringLiteral("handed-over 0"));
        // The flag is read without calling takePending, so the 0 shows that a start without a path
        // sets no flag.
        QCOMPARE(flagOf(key), 0);
    }

    void laterPathWins()
    {
        const QString key = freshKey();
        SingleInstance first(key);
        QCOMPARE(first.start(QString()), SingleInstance::Start::First);
        QCOMPARE(startHelper(key, {QStringLiteral("/a/one.csv")}).exitCode, 0);
        QCOMPARE(startHelper(key, {QStringLiteral("/b/two.zrm")}).exitCode, 0);
        // The block holds a single path: the second start overwrites the first, and only the later
        // path is delivered.
        QCOMPARE(SingleInstance::takePending(key).path, QStringLiteral("/b/two.zrm"));
    }

    void relativePathArrivesAbsolute()
    {
        const QString key = freshKey();
        SingleInstance first(key);
        QCOMPARE(first.start(QString()), SingleInstance::Start::First);
        QTemporaryDir elsewhere;
        QVERIFY(QDir(elsewhere.path()).mkdir(QStringLiteral("sub")));
        // The helper runs in the other folder with "sub/model.zrm". The file itself does not
        // exist, so making the path absolute does not depend on it existing.
        QCOMPARE(startHelper(key, {QStringLiteral("sub/model.zrm")}, elsewhere.path()).exitCode, 0);
        QCOMPARE(SingleInstance::takePending(key).path, QDir(elsewhere.path()).filePath(QStringLiteral("sub/model.zrm")));
    }

    void longPathRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("fits");
        // The limit is 1023 UTF-16 units: "/" plus 1022 letters is 1023 units and fits, while "/"
        // plus 1023 letters is 1024 units and does not.
        QTest::newRow("1023 units") << QStringLiteral("/") + QString(1022, QLatin1Char('a')) << true;
        QTest::newRow("1024 units") << QStringLiteral("/") + QString(1023, QLatin1Char('a')) << false;
        // A character outside the basic plane takes two units.
        QTest::newRow("pair at the end") << QStringLiteral("/") + QString(1021, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80") << false;
    }

    void longPathRefused()
    {
        QFETCH(QString, path);
        QFETCH(bool, fits);
        const QString key = freshKey();
        SingleInstance first(key);
        QCOMPARE(first.start(QString()), SingleInstance::Start::First);
        const Run second = startHelper(key, {path});
        // A path that does not fit makes the helper exit with 1 and write to standard error.
        // Nothing reaches the first instance, not even a shortened path.
        QCOMPARE(second.exitCode, fits ? 0 : 1);
        QCOMPARE(second.err.isEmpty(), fits);
        const SingleInstance::Pending pending = SingleInstance::takePending(key);
        QCOMPARE(pending.activate, fits);
        QCOMPARE(pending.path, fits ? path : QString());
    }

    // A block outlives a killed holder; the holder's lock does not.
    void killedHolderDoesNotBlock()
    {
        const QString key = freshKey();
        QProcess holder;
        // In "hold" mode the helper stays first and takes commands on its standard input. Its
        // first line, "first 1", shows it is ready.
        holder.start(helper(), {QStringLiteral("hold"), key});
        QVERIFY(holder.waitForReadyRead(20000));
        QCOMPARE(QString::fromUtf8(holder.readLine()).trimmed(), QStringLiteral("first 1"));
        // This hand-over leaves "/x/lost.hplf" pending in the block when the holder is killed.
        QCOMPARE(startHelper(key, {QStringLiteral("/x/lost.hplf")}).out, QStringLiteral("handed-over 0"));
        holder.kill();
        QVERIFY(holder.waitForFinished(20000));

        SingleInstance next(key);
        // The killed holder's lock no longer counts, so this start becomes first even though the
        // block file is still there.
        QCOMPARE(next.start(QString()), SingleInstance::Start::First);
        QVERIFY(next.hasBlock());
        // The path left pending for the killed holder is not passed on to the new first instance.
        QVERIFY(!SingleInstance::takePending(key).activate);
        QCOMPARE(startHelper(key, {QStringLiteral("/x/found.hplf")}).exitCode, 0);
        QCOMPARE(SingleInstance::takePending(key).path, QStringLiteral("/x/found.hplf"));
    }

    void holderHandsOverAndLeavesCleanly()
    {
        const QString key = freshKey();
        QProcess holder;
        holder.start(helper(), {QStringLiteral("hold"), key});
        QVERIFY(holder.waitForReadyRead(20000));
        QCOMPARE(QString::fromUtf8(holder.readLine()).trimmed(), QStringLiteral("first 1"));
        QCOMPARE(startHelper(key, {QStringLiteral("/y/other.hplf")}).exitCode, 0);
        // "take" makes the holder call takePending and print the activate flag followed by the
        // path.
        holder.write("take\n");
        QVERIFY(holder.waitForReadyRead(20000));
        QCOMPARE(QString::fromUtf8(holder.readLine()).trimmed(), QStringLiteral("1 /y/other.hplf"));
        // Closing its input lets the holder end, and its exit code shows whether it shut down
        // without error.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(20000));
        QCOMPARE(holder.exitCode(), 0);
        // Gone with its holder: the next start is first again and owns a fresh block.
        QVERIFY(!QFileInfo::exists(blockFile(key)));
        // A start without a path that finds no instance prints "first 1" and exits.
        QCOMPARE(startHelper(key).out, QStringLiteral("first 1"));
    }

    // A block cut short is neither read nor written: a second start takes
    // it for no block and runs beside the first.
    void foreignSmallBlockNotOverrun()
    {
        const QString key = freshKey();
        SingleInstance first(key);
        QCOMPARE(first.start(QString()), SingleInstance::Start::First);
        QVERIFY(first.hasBlock());
        // Sixteen bytes, far shorter than BlockSize. The file is removed and written anew with the
        // 0600 mode the real block has, so only its size differs.
        const QByteArray before(16, 0x5A);
        QVERIFY(QFile::remove(blockFile(key)));
        QVERIFY(writeFile(blockFile(key), before));
        QVERIFY(QFile::setPermissions(blockFile(key), QFile::ReadOwner | QFile::WriteOwner));

        const Run second = startHelper(key, {QStringLiteral("/z/file.zrm")});
        // "first 0": the second start runs as a first instance of its own instead of handing over.
        QCOMPARE(second.out, QStringLiteral("first 0"));
        QVERIFY(!SingleInstance::takePending(key).activate);
        // The short file is unchanged byte for byte, so nothing was written into it.
        QCOMPARE(contents(blockFile(key)), before);
    }

    void foreignFlagIsCleared()
    {
        const QString key = freshKey();
        SingleInstance first(key);
        QCOMPARE(first.start(QString()), SingleInstance::Start::First);
        {
            // ReadWrite does not truncate, so only the first four bytes change, to a flag of 7
            // that is neither 0 nor 1.
            QFile block(blockFile(key));
            QVERIFY(block.open(QIODevice::ReadWrite));
            const qint32 seven = 7;
            QCOMPARE(block.write(reinterpret_cast<const char *>(&seven), sizeof seven), qint64(sizeof seven));
        }
        const SingleInstance::Pending pending = SingleInstance::takePending(key);
        QVERIFY(pending.path.isEmpty());
        // takePending resets the odd flag to 0 and yields no path, and the next call reports
        // nothing.
        QCOMPARE(flagOf(key), 0);
        QVERIFY(!SingleInstance::takePending(key).activate);
    }

    // The lock and the block live in this user's runtime folder, readable
    // and writable by this user alone, and the block goes with its instance.
    void filesInTheRuntimeFolder()
    {
        const QString key = freshKey();
        {
            SingleInstance first(key);
            QCOMPARE(first.start(QString()), SingleInstance::Start::First);
            QVERIFY(first.hasBlock());
            // The lock file "<key>.lock" sits beside the block in the same folder.
            QVERIFY(QFileInfo::exists(m_xdg + QLatin1Char('/') + key + QStringLiteral(".lock")));
            struct stat st;
            // lstat reports the mode of the entry itself and does not follow a link.
            QCOMPARE(::lstat(QFile::encodeName(blockFile(key)).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, mode_t(0600));
            QCOMPARE(QFileInfo(blockFile(key)).size(), qint64(SingleInstance::BlockSize));
        }
        QVERIFY(!QFileInfo::exists(blockFile(key)));
        // With a usable runtime folder nothing is placed under TMPDIR.
        QVERIFY(QDir(m_runtime.filePath(QStringLiteral("tmp"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    // Two users: each start meets only the instance of its own runtime folder.
    void twoRuntimeFoldersNeverMeet()
    {
        const QString key = freshKey();
        SingleInstance first(key);
        QCOMPARE(first.start(QString()), SingleInstance::Start::First);
        QTemporaryDir otherUser;
        // The other folder is owner-only, so the helper accepts it and does not fall back.
        QVERIFY(QFile::setPermissions(otherUser.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherUser.path());
        const Run other = startHelper(key, {QStringLiteral("/theirs.zrm")}, {}, environment);
        // "first 1" shows the helper became first in the other folder with a block of its own, and
        // our instance received nothing.
        QCOMPARE(other.out, QStringLiteral("first 1"));
        QVERIFY(!SingleInstance::takePending(key).activate);
    }

    // A runtime folder that another user owns or may write is not used: the
    // files go to a 0700 folder of our own in the temporary folder, where a
    // second start finds them.
    void unsafeRuntimeFolderIsNotUsed_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("foreign");
        // The mode is set exactly by chmod, so the process umask cannot change it.
        QTest::newRow("group may write") << 0770 << false;
        QTest::newRow("others may write") << 0703 << false;
        QTest::newRow("another user's") << 0700 << true;
        // -1 stands for an unset XDG_RUNTIME_DIR.
        QTest::newRow("not set") << -1 << false;
    }

    void unsafeRuntimeFolderIsNotUsed()
    {
        QFETCH(int, mode);
        QFETCH(bool, foreign);
        if (foreign && !isRoot())
            QSKIP("making a folder another user's needs root");
        QTemporaryDir unsafe;
        QVERIFY(unsafe.isValid());
        if (mode < 0) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            QCOMPARE(::chmod(QFile::encodeName(unsafe.path()).constData(), mode_t(mode)), 0);
            if (foreign)
                QCOMPARE(::chown(QFile::encodeName(unsafe.path()).constData(), Nobody, Nobody), 0);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(unsafe.path()));
        }
        // The fallback folder is TMPDIR, as set in initTestCase, joined with "vornick-" and the
        // effective uid.
        const QString own = m_runtime.filePath(QStringLiteral("tmp/vornick-%1").arg(::geteuid()));

        const QString key = freshKey();
        SingleInstance first(key);
        QCOMPARE(first.start(QString()), SingleInstance::Start::First);
        QVERIFY(first.hasBlock());
        // The refused folder receives neither a lock nor a block.
        QVERIFY(QDir(unsafe.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(QFileInfo::exists(blockFile(key, own)));
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(own).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));

        // The helper inherits the environment as changed above, so it reaches the same fallback
        // folder and hands over.
        QCOMPARE(startHelper(key, {QStringLiteral("/x/mine.zrm")}).out, QStringLiteral("handed-over 0"));
        QCOMPARE(SingleInstance::takePending(key).path, QStringLiteral("/x/mine.zrm"));
        if (foreign)
            QCOMPARE(::chown(QFile::encodeName(unsafe.path()).constData(), ::geteuid(), ::getegid()), 0);
    }

    // Another user who made the fallback folder first gets nothing from us:
    // every start runs on its own and writes nothing there.
    void foreignFallbackFolderIsNotUsed()
    {
        if (!isRoot())
            QSKIP("making a folder another user's needs root");
        qunsetenv("XDG_RUNTIME_DIR");
        const QString own = m_runtime.filePath(QStringLiteral("tmp/vornick-%1").arg(::geteuid()));
        // Removed first, so mkpath makes a fresh folder that is then handed to Nobody as 0777.
        QDir(own).removeRecursively();
        QVERIFY(QDir().mkpath(own));
        const QByteArray path = QFile::encodeName(own);
        QCOMPARE(::chmod(path.constData(), 0777), 0);
        QCOMPARE(::chown(path.constData(), Nobody, Nobody), 0);

        const QString key = freshKey();
        SingleInstance first(key);
        QCOMPARE(first.start(QString()), SingleInstance::Start::First);
        // A start still succeeds as first, but without a block.
        QVERIFY(!first.hasBlock());
        // Without a shared block the helper cannot meet us either, so it also runs as first.
        QCOMPARE(startHelper(key, {QStringLiteral("/x/alone.zrm")}).out, QStringLiteral("first 0"));
        QVERIFY(QDir(own).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        struct stat st;
        QCOMPARE(::lstat(path.constData(), &st), 0);
        // The folder still belongs to Nobody.
        QCOMPARE(st.st_uid, Nobody);
        QVERIFY(QDir(own).removeRecursively());
    }

    // A block that another user owns is never adopted: its path is not
    // opened, no path is written into it, and a second start runs on its
    // own rather than not at all.
    void foreignBlockIsNeverAdopted()
    {
        if (!isRoot())
            QSKIP("making a file another user's needs root");
        const QString key = freshKey();
        QProcess holder;
        holder.start(helper(), {QStringLiteral("hold"), key});
        QVERIFY(holder.waitForReadyRead(20000));
        QCOMPARE(QString::fromUtf8(holder.readLine()).trimmed(), QStringLiteral("first 1"));

        // Shaped as a writer leaves a block: flag 1 and a path. It is written as a new file of
        // full size and mode 0600, and only its owner differs.
        const QByteArray injected = blockHolding(QStringLiteral("/their/injected.zrm"));
        QVERIFY(QFile::remove(blockFile(key)));
        QVERIFY(writeFile(blockFile(key), injected));
        QVERIFY(QFile::setPermissions(blockFile(key), QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(::chown(QFile::encodeName(blockFile(key)).constData(), Nobody, Nobody), 0);

        holder.write("take\n");
        QVERIFY(holder.waitForReadyRead(20000));
        // The holder reports no activation and no path.
        QCOMPARE(QString::fromUtf8(holder.readLine()).trimmed(), QStringLiteral("0"));
        QCOMPARE(startHelper(key, {QStringLiteral("/x/secret.zrm")}).out, QStringLiteral("first 0"));
        // The helper's path was not written, and the foreign bytes are unchanged.
        QCOMPARE(contents(blockFile(key)), injected);

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(20000));
        // Not the holder's own file: it stays for its owner to remove.
        QVERIFY(QFileInfo::exists(blockFile(key)));
        // Even with the foreign file still in place, the next start reports "first 1" once the
        // holder has gone.
        QCOMPARE(startHelper(key).out, QStringLiteral("first 1"));
    }

    // Readers and writers of one block exclude each other: the lock held
    // through one handle stops every other open of the file, which is what
    // another process or a later idle check holds.
    void blockLockExcludesOthers()
    {
        const QString path = blockFile(freshKey());
        HN::Platform::PrivateFile one(path);
        // Create makes the file BlockSize long; Existing then opens the same file through a second
        // object.
        QVERIFY(one.open(HN::Platform::PrivateFile::Open::Create, SingleInstance::BlockSize));
        HN::Platform::PrivateFile two(path);
        QVERIFY(two.open(HN::Platform::PrivateFile::Open::Existing, SingleInstance::BlockSize));
        // A plain descriptor of its own, used to test the lock with flock directly.
        const int other = ::open(QFile::encodeName(path).constData(), O_RDWR);
        QVERIFY(other >= 0);
        QVERIFY(one.lock());
        // A non-blocking flock from a separate open fails with EWOULDBLOCK while one holds its
        // lock.
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
        QCOMPARE(errno, EWOULDBLOCK);
        one.unlock();
        // Two opens within one process also exclude each other: two's lock succeeds only after one
        // unlocks, and it then keeps out the plain descriptor.
        QVERIFY(two.lock());
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
        two.unlock();
        // With both objects unlocked, the plain descriptor gets the lock at once.
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
        one.remove();
        QVERIFY(!QFileInfo::exists(path));
    }

    void userKeyNamesTheUser()
    {
        QVERIFY(SingleInstance::userKey().startsWith(QStringLiteral("ZRV_IPC_BLOCK")));
        // Only checks that something follows the prefix; the test does not pin down what it is.
        QVERIFY(SingleInstance::userKey() != QStringLiteral("ZRV_IPC_BLOCK"));
    }
};

// No GUI application object is needed; the test runs under QCoreApplication.
QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
