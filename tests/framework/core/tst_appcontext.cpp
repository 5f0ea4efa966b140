/*
 * Tests HNAppContext, the logger, the settings store and HNSignalHandler, mostly by starting this
 * same executable again as a child process that main sends to runChild. The child opens a context,
 * prints "ready" and waits until the parent signals it. The parent then checks the child's exit
 * code, its log lines and where its settings were written. Each child gets a temporary HOME and
 * XDG_CONFIG_HOME, so every store and log lands in a QTemporaryDir. Two tests run inside the test
 * process itself: one checks that the instances live as long as the context, the other that the
 * signal handler takes over signal actions and restores the previous ones.
 */
#include "framework/core/hnappcontext.h"
#include "framework/core/hnlogger.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/core/hnsignalhandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

// The child's part: the entry point's sequence, with the loop ended only by
// a signal from the parent. Its exit code is the loop's, or 99 when an
// instance outlived the context. With innerLoop, a loop of its own runs first,
// as a message box's does at start-up.
int runChild(int argc, char *argv[], bool innerLoop)
{
    QCoreApplication app(argc, argv);
    // The context is held on the heap so reset() can destroy it before the instance checks below.
    auto context = std::make_unique<HNAppContext>(&app, QStringLiteral("Vornick"), QStringLiteral("2.1.100"));
    // The storeChoice "native" row sets this and expects config/Pellimar/Orvane Vornick.conf under
    // XDG_CONFIG_HOME rather than the INI file.
    if (qEnvironmentVariableIsSet("TST_NATIVE"))
        context->setNativeSettings(QStringLiteral("Orvane Vornick"), QStringLiteral("Settings"),
                                   QStringLiteral("Pellimar"));
    if (!context->open())
        return -1;
    // 98 keeps "opened without a logger or store" apart from an open failure (-1) and a surviving
    // instance (99).
    if (!HN::Logger::instance() || !HNSettingsStore::instance())
        return 98;
    // Child::start waits for exactly this line, so the parent signals only after open() has
    // returned.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    if (innerLoop) {
        QEventLoop inner;
        inner.exec();
    }
    const int result = context->exec();
    // Saving before close() writes the keys read during the run back to the store, which
    // storeChoice checks.
    HNSettingsStore::instance()->save();
    context->close();
    context.reset();
    if (HN::Logger::instance() || HNSettingsStore::instance())
        return 99;
    return result;
}

// Atomic because previousHandler changes it from inside a signal handler.
std::atomic<int> s_previousHandlerCalls{0};
// C linkage so it can be stored in sigaction's sa_handler.
extern "C" void previousHandler(int)
{
    ++s_previousHandlerCalls;
}

} // namespace

class TestAppContext : public QObject
{
    Q_OBJECT

private:
    static void writeFile(const QString &path, const QByteArray &text)
    {
        // Creates missing parent folders, for example home/ for home/vornick.ini.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // On failure QVERIFY returns only from this helper, and the calling test goes on.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    static QString readFile(const QString &path)
    {
        QFile file(path);
        // A missing file yields an empty string, so the callers' contains() and count checks fail
        // cleanly.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    struct Child
    {
        QProcess process;
        // Runs this executable with the given mode and returns true only if its first output line
        // is exactly "ready\n", waiting up to 30 s for each step.
        bool start(const QProcessEnvironment &env, const QString &mode = QStringLiteral("--child"))
        {
            process.setProcessEnvironment(env);
            process.start(QCoreApplication::applicationFilePath(), {mode});
            if (!process.waitForStarted(30000))
                return false;
            // waitForReadyRead may deliver part of a line, so it waits again until a whole line is
            // buffered.
            while (!process.canReadLine()) {
                if (!process.waitForReadyRead(30000))
                    return false;
            }
            return process.readLine() == "ready\n";
        }
    };

    static QProcessEnvironment environment(const QTemporaryDir &dir)
    {
        // Removing the two variables keeps the caller's own environment from choosing the child's
        // store or native mode.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.remove("HN_VORNICK_SETTINGS");
        env.remove("TST_NATIVE");
        return env;
    }

    // A child that logs everything down to level 4 into logs.
    static QProcessEnvironment loggingEnvironment(const QTemporaryDir &dir, const QString &logs)
    {
        const QString ini = dir.filePath("chosen.ini");
        // The store names the log folder, and level 4 lets the tests see the "lvl:4 Signal:" line.
        writeFile(ini, "[General]\nLog.Dir=" + logs.toUtf8() + "\nLog.Level=4\n");
        QProcessEnvironment env = environment(dir);
        env.insert("HN_VORNICK_SETTINGS", ini);
        return env;
    }

private slots:
    void signalEndsLoop_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGINT") << int(SIGINT) << "Control-C";
        // SIGQUIT is expected to be reported with the same name as SIGINT.
        QTest::newRow("SIGQUIT") << int(SIGQUIT) << "Control-C";
        QTest::newRow("SIGTERM") << int(SIGTERM) << "Termination";
        QTest::newRow("SIGHUP") << int(SIGHUP) << "Hang-Up";
    }

    void signalEndsLoop()
    {
        QFETCH(int, signo);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString logs = dir.filePath("logs");
        const QProcessEnvironment env = loggingEnvironment(dir, logs);

        Child child;
        QVERIFY(child.start(env));
        QCOMPARE(::kill(pid_t(child.process.processId()), signo), 0);
        QVERIFY(child.process.waitForFinished(30000));
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
        // For every signal the test expects exit code 4, the value context->exec() returned in the
        // child.
        QCOMPARE(child.process.exitCode(), 4);

        // The start line keeps the caller's letter case; the file is named in lower case.
        const QString log = readFile(logs + "/vornick-01.log");
        const QStringList lines = log.split('\n', Qt::SkipEmptyParts);
        // Exactly three lines (start, signal, exit), so any other message at these levels fails
        // the test.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).endsWith(" sys:07 lvl:3 Starting Vornick Version 2.1.100"), qPrintable(log));
        QVERIFY2(lines.at(1).endsWith(" sys:07 lvl:4 Signal: " + name), qPrintable(log));
        QVERIFY2(lines.at(2).endsWith(" sys:07 lvl:3 Exiting Vornick Version 2.1.100"), qPrintable(log));
    }

    // A signal that ends only a loop running before the event loop (a box's
    // at start-up) still ends the run: the event loop then does not start.
    void signalBeforeEventLoopEndsRun()
    {
        QTemporaryDir dir;
        const QString logs = dir.filePath("logs");
        const QProcessEnvironment env = loggingEnvironment(dir, logs);

        Child child;
        QVERIFY(child.start(env, QStringLiteral("--child-inner")));
        QCOMPARE(::kill(pid_t(child.process.processId()), SIGTERM), 0);
        QVERIFY(child.process.waitForFinished(30000));
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.process.exitCode(), 4);
        const QString log = readFile(logs + "/vornick-01.log");
        // Once, although the one SIGTERM ends both the inner loop and the run.
        QCOMPARE(log.count("Signal: Termination"), 1);
        QVERIFY2(log.contains("Exiting Vornick Version 2.1.100"), qPrintable(log));
    }

    // No native names: the variable names the INI file, an empty one falls
    // back to <home>/vornick.ini. The native store lies under the user's
    // configuration folder.
    void storeChoice_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<bool>("native");
        QTest::addColumn<QString>("storeFile");
        QTest::addColumn<QByteArray>("group");
        QTest::newRow("variable") << "chosen.ini" << false << "chosen.ini" << QByteArray("General");
        QTest::newRow("empty variable") << "" << false << "home/vornick.ini" << QByteArray("General");
        QTest::newRow("unset variable") << QString() << false << "home/vornick.ini" << QByteArray("General");
        QTest::newRow("native") << "chosen.ini" << true << "config/Pellimar/Orvane Vornick.conf"
                                << QByteArray("Settings");
    }

    void storeChoice()
    {
        QFETCH(QString, variable);
        QFETCH(bool, native);
        QFETCH(QString, storeFile);
        QFETCH(QByteArray, group);
        QTemporaryDir dir;
        const QString logs = dir.filePath("logs");
        // Only Log.Dir is written, in group General for the INI rows and Settings for the native
        // row.
        writeFile(dir.filePath(storeFile), "[" + group + "]\nLog.Dir=" + logs.toUtf8() + "\n");
        QProcessEnvironment env = environment(dir);
        // A null string leaves the variable unset, an empty one sets it empty, and both rows
        // expect home/vornick.ini. Otherwise it holds an absolute path into the temporary folder.
        if (!variable.isNull())
            env.insert("HN_VORNICK_SETTINGS", variable.isEmpty() ? variable : dir.filePath(variable));
        if (native)
            env.insert("TST_NATIVE", "1");

        Child child;
        QVERIFY(child.start(env));
        QCOMPARE(::kill(pid_t(child.process.processId()), SIGTERM), 0);
        QVERIFY(child.process.waitForFinished(30000));
        QCOMPARE(child.process.exitCode(), 4);
        QVERIFY(readFile(logs + "/vornick-01.log").contains("Starting Vornick Version 2.1.100"));
        // Saved at exit: every key read survives, and nothing went anywhere else.
        QVERIFY(readFile(dir.filePath(storeFile)).contains("Log.Dir="));
        QVERIFY(!QFile::exists(dir.filePath("home/ZR")));
    }

    void instancesLiveWithContext()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("context.ini");
        writeFile(ini, "[General]\nLog.Dir=" + dir.filePath("logs").toUtf8() + "\n");
        // This test runs in the test process, so the variable is set here and removed afterwards
        // for the later tests.
        qputenv("HN_VORNICK_SETTINGS", ini.toUtf8());
        {
            HNAppContext context(QCoreApplication::instance(), "Vornick", "2.1.100");
            // No instance exists before open(). close() still leaves the logger alive; only
            // destroying the context at the brace removes the instances.
            QVERIFY(!HN::Logger::instance());
            QVERIFY(!HNSettingsStore::instance());
            QVERIFY(context.open());
            QVERIFY(HN::Logger::instance());
            QVERIFY(HNSettingsStore::instance());
            context.close();
            QVERIFY(HN::Logger::instance());
        }
        qunsetenv("HN_VORNICK_SETTINGS");
        QVERIFY(!HN::Logger::instance());
        QVERIFY(!HNSettingsStore::instance());
        // The message handler stays installed; with no logger it drops the message.
        qInstallMessageHandler(nullptr);
        const QString log = readFile(dir.filePath("logs/vornick-01.log"));
        QVERIFY(log.contains("Starting Vornick Version 2.1.100"));
        QVERIFY(log.contains("Exiting Vornick Version 2.1.100"));
    }

    // Signals reach the handler on its own thread, the process survives them,
    // and the previous handlers come back when the handler goes.
    void handlerTakesAndRestores()
    {
        // Installs previousHandler for the three watched signals and keeps their old actions in
        // saved, so the end of the test can restore them.
        struct sigaction action = {};
        action.sa_handler = previousHandler;
        sigemptyset(&action.sa_mask);
        struct sigaction saved[3];
        const int watched[] = {SIGHUP, SIGINT, SIGTERM};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(::sigaction(watched[i], &action, &saved[i]), 0);
        s_previousHandlerCalls = 0;
        {
            std::atomic<int> hup{0}, intr{0}, trm{0};
            HNSignalHandler handler;
            connect(&handler, &HNSignalHandler::sigHup, this, [&] { ++hup; }, Qt::DirectConnection);
            connect(&handler, &HNSignalHandler::sigInt, this, [&] { ++intr; }, Qt::DirectConnection);
            connect(&handler, &HNSignalHandler::sigTrm, this, [&] { ++trm; }, Qt::DirectConnection);
            ::raise(SIGHUP);
            ::raise(SIGINT);
            ::raise(SIGQUIT);
            ::raise(SIGTERM);
            // The handler emits on its own thread, and the direct connections run the lambdas
            // there, hence the atomics. QTRY_COMPARE keeps polling until all four signals have
            // arrived.
            QTRY_COMPARE(hup.load() + intr.load() + trm.load(), 4);
            QCOMPARE(hup.load(), 1);
            // Two because SIGINT and SIGQUIT both emit sigInt.
            QCOMPARE(intr.load(), 2);
            QCOMPARE(trm.load(), 1);
            // While the handler exists, none of the raised signals reaches the action installed
            // before it.
            QCOMPARE(s_previousHandlerCalls.load(), 0);
        }
        // Once the handler is destroyed, each watched signal should reach previousHandler again,
        // once per signal, giving 3.
        for (int signo : watched)
            ::raise(signo);
        QCOMPARE(s_previousHandlerCalls.load(), 3);
        // Restores the actions that were in place before the test.
        for (int i = 0; i < 3; ++i)
            ::sigaction(watched[i], &saved[i], nullptr);
    }
};

int main(int argc, char *argv[])
{
    // Exactly one argument naming a child mode turns this run into a child; any other arguments
    // run the QTest suite.
    if (argc == 2 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, false);
    if (argc == 2 && qstrcmp(argv[1], "--child-inner") == 0)
        return runChild(argc, argv, true);
    QCoreApplication app(argc, argv);
    TestAppContext test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appcontext.moc"
