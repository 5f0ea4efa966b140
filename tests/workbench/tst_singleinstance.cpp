#include "workbench/singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

// Second starts are real processes (singleinstance_helper); the first
// instance is this test or a helper that holds the block.
class tst_SingleInstance : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_runtime;
    int m_count = 0;

    QString freshKey() { return QStringLiteral("tst_si-%0-%1").arg(QCoreApplication::applicationPid()).arg(++m_count); }

    static QString helper() { return QCoreApplication::applicationDirPath() + QStringLiteral("/singleinstance_helper"); }

    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };

    static Run startHelper(const QString &key, const QStringList &more = {}, const QString &folder = {})
    {
        QProcess process;
        if (!folder.isEmpty())
            process.setWorkingDirectory(folder);
        process.start(helper(), QStringList{QStringLiteral("start"), key} + more);
        Run run;
        if (!process.waitForFinished(20000))
            return run;
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        run.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
        return run;
    }

    static qint32 flagOf(const QString &key)
    {
        QSharedMemory block(key);
        if (!block.attach() || block.size() < 4)
            return -1;
        qint32 flag = 0;
        std::memcpy(&flag, block.constData(), sizeof flag);
        return flag;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        // The blocks' key files and the lock files stay in this folder.
        qputenv("TMPDIR", QFile::encodeName(m_runtime.path()));
        QVERIFY(QFileInfo::exists(helper()));
    }

    void handOverToRunningInstance()
    {
        const QString key = freshKey();
        SingleInstance first(key);
        QCOMPARE(first.start(QString()), SingleInstance::Start::First);
        QVERIFY(first.hasBlock());

        const QString file = m_runtime.filePath(QStringLiteral("losses é.hplf"));
        const Run second = startHelper(key, {file});
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(second.out, QStringLiteral("handed-over 0"));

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
        QCOMPARE(flagOf(key), 0);
    }

    void laterPathWins()
    {
        const QString key = freshKey();
        SingleInstance first(key);
        QCOMPARE(first.start(QString()), SingleInstance::Start::First);
        QCOMPARE(startHelper(key, {QStringLiteral("/a/one.csv")}).exitCode, 0);
        QCOMPARE(startHelper(key, {QStringLiteral("/b/two.zrm")}).exitCode, 0);
        QCOMPARE(SingleInstance::takePending(key).path, QStringLiteral("/b/two.zrm"));
    }

    void relativePathArrivesAbsolute()
    {
        const QString key = freshKey();
        SingleInstance first(key);
        QCOMPARE(first.start(QString()), SingleInstance::Start::First);
        QTemporaryDir elsewhere;
        QVERIFY(QDir(elsewhere.path()).mkdir(QStringLiteral("sub")));
        QCOMPARE(startHelper(key, {QStringLiteral("sub/model.zrm")}, elsewhere.path()).exitCode, 0);
        QCOMPARE(SingleInstance::takePending(key).path, QDir(elsewhere.path()).filePath(QStringLiteral("sub/model.zrm")));
    }

    void longPathRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("fits");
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
        holder.start(helper(), {QStringLiteral("hold"), key});
        QVERIFY(holder.waitForReadyRead(20000));
        QCOMPARE(QString::fromUtf8(holder.readLine()).trimmed(), QStringLiteral("first 1"));
        QCOMPARE(startHelper(key, {QStringLiteral("/x/lost.hplf")}).out, QStringLiteral("handed-over 0"));
        holder.kill();
        QVERIFY(holder.waitForFinished(20000));

        SingleInstance next(key);
        QCOMPARE(next.start(QString()), SingleInstance::Start::First);
        QVERIFY(next.hasBlock());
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
        holder.write("take\n");
        QVERIFY(holder.waitForReadyRead(20000));
        QCOMPARE(QString::fromUtf8(holder.readLine()).trimmed(), QStringLiteral("1 /y/other.hplf"));
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(20000));
        QCOMPARE(holder.exitCode(), 0);
        // Gone with its holder: the next start is first again and owns a fresh block.
        QVERIFY(!QSharedMemory(key).attach());
        QCOMPARE(startHelper(key).out, QStringLiteral("first 1"));
    }

    void foreignSmallBlockNotOverrun()
    {
        const QString key = freshKey();
        QSharedMemory foreign(key);
        QVERIFY(foreign.create(16));
        std::memset(foreign.data(), 0x5A, 16);
        const QByteArray before(static_cast<const char *>(foreign.constData()), 16);

        SingleInstance first(key);
        QCOMPARE(first.start(QString()), SingleInstance::Start::First);
        QVERIFY(!first.hasBlock());
        const Run second = startHelper(key, {QStringLiteral("/z/file.zrm")});
        QCOMPARE(second.exitCode, 1);
        QVERIFY(!second.err.isEmpty());
        QVERIFY(!SingleInstance::takePending(key).activate);
        QCOMPARE(QByteArray(static_cast<const char *>(foreign.constData()), 16), before);
    }

    void foreignFlagIsCleared()
    {
        const QString key = freshKey();
        SingleInstance first(key);
        QCOMPARE(first.start(QString()), SingleInstance::Start::First);
        {
            QSharedMemory block(key);
            QVERIFY(block.attach());
            const qint32 seven = 7;
            std::memcpy(block.data(), &seven, sizeof seven);
        }
        const SingleInstance::Pending pending = SingleInstance::takePending(key);
        QVERIFY(pending.path.isEmpty());
        QCOMPARE(flagOf(key), 0);
        QVERIFY(!SingleInstance::takePending(key).activate);
    }

    void userKeyNamesTheUser()
    {
        QVERIFY(SingleInstance::userKey().startsWith(QStringLiteral("ZRV_IPC_BLOCK")));
        QVERIFY(SingleInstance::userKey() != QStringLiteral("ZRV_IPC_BLOCK"));
    }
};

QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
