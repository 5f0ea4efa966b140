/*
 * Tests HN::Logger end to end through the files it writes. Lines logged before open are buffered
 * and written at open. Open writes to name-01.log in the given folder, first rotating older logs
 * of that name, or writes to standard output when the target is stdout. Each line carries a
 * timestamp, thread number, system, level and message, and a message is built only when its level
 * is enabled; the Qt message handler and HN::Exception reach the logger through the static
 * instance set by setInstance.
 */
#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>
#include <thread>

using HN::Logger;

using FileMap = QMap<QString, QString>;

namespace {

// Child modes, run through QProcess because they write to the process's own
// standard output or end it.
int runChild(const QString &mode)
{
    // Each mode installs its local logger as the instance so the static paths reach it. The
    // --stdout mode clears it before the logger goes out of scope.
    Logger logger;
    Logger::setInstance(&logger);
    if (mode == QLatin1String("--stdout")) {
        // Logged before open, so it is held until open writes it to standard output.
        logger.log(Logger::SysDomain, Logger::Level::Error, [] { return QStringLiteral("before open"); });
        logger.open("vornick", "stdout", 5, 3);
        logger.log(Logger::SysDomain, Logger::Level::Notice, [] { return QStringLiteral("after open"); });
        Logger::setInstance(nullptr);
        return 0;
    }
    if (mode == QLatin1String("--fatal")) {
        // The parent sets the working directory to a temporary folder, so the log lands there.
        logger.open("vornick", QDir::currentPath(), 5, 3);
        qInstallMessageHandler(Logger::qtMessageHandler);
        // qFatal goes through the logger's handler and then aborts, so the return below is reached
        // only for an unknown mode.
        qFatal("the end");
    }
    return 2;
}

} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private:
    // A missing file reads as no lines, and empty lines, including the one after the final
    // newline, are dropped.
    static QStringList readLines(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Every entry of a folder: files as name=content, folders as name/.
    static FileMap entries(const QString &path)
    {
        FileMap map;
        const QDir dir(path);
        // Hidden entries are listed too, so any extra file in the folder shows up in the
        // comparison.
        for (const QFileInfo &info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (info.isDir()) {
                map.insert(info.fileName() + '/', QString());
            } else {
                QFile file(info.filePath());
                file.open(QIODevice::ReadOnly);
                map.insert(info.fileName(), QString::fromUtf8(file.readAll()));
            }
        }
        return map;
    }

private slots:
    void lineFormat()
    {
        QTemporaryDir dir;
        Logger logger;
        Logger::setInstance(&logger);
        // Constructing an HN::Exception logs its context and message through the instance, at
        // level 1 under system 05. Here that line is buffered because the logger is not open yet.
        HN::Exception("LossFile::I::loadBinary()", "Error: bad magic number loading LossFile");
        logger.log(Logger::SysDomain, Logger::Level::Notice, [] { return QStringLiteral("a\r\nb\nc\rd"); });
        // Opening writes both buffered lines to the new file, in the order they were logged.
        logger.open("vornick", dir.path(), 5, 3);
        Logger::setInstance(nullptr);

        const QStringList lines = readLines(dir.filePath("vornick-01.log"));
        QCOMPARE(lines.size(), 2);
        const QRegularExpression format(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d \\d+ms tid:(\\d{4,}) sys:(\\d\\d) lvl:(\\d) (.*)$"));
        const auto first = format.match(lines.at(0));
        QVERIFY2(first.hasMatch(), qPrintable(lines.at(0)));
        // The first thread to log gets number 0001, padded to four digits.
        QCOMPARE(first.captured(1), QStringLiteral("0001"));
        QCOMPARE(first.captured(2), QStringLiteral("05"));
        QCOMPARE(first.captured(3), QStringLiteral("1"));
        QCOMPARE(first.captured(4), QStringLiteral("LossFile::I::loadBinary() Error: bad magic number loading LossFile"));
        const auto second = format.match(lines.at(1));
        QVERIFY(second.hasMatch());
        QCOMPARE(second.captured(2), QStringLiteral("32"));
        // CRLF and LF each become <n>, but a lone CR is kept as is; SysDomain prints as 32.
        QCOMPARE(second.captured(4), QStringLiteral("a<n>b<n>c\rd"));
    }

    void disabledLevelNeverBuildsMessage()
    {
        QTemporaryDir dir;
        Logger logger;
        logger.open("vornick", dir.path(), 5, 3);
        bool called = false;
        // With level 3 open, Info (4) is disabled, so its lambda must not run; Notice (3) is
        // enabled.
        logger.log(Logger::SysDomain, Logger::Level::Info, [&] { called = true; return QString(); });
        QVERIFY(!called);
        logger.log(Logger::SysDomain, Logger::Level::Notice, [&] { called = true; return QString(); });
        QVERIFY(called);
    }

    // Files are given as name=content ("name/" for a folder); the new log's
    // content is its one line, shown as "new".
    void rotation_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<FileMap>("before");
        QTest::addColumn<FileMap>("after");
        // Each seeded file contains its own name, so a file's content after rotation tells which
        // old file moved where.
        auto logs = [](std::initializer_list<const char *> names) {
            FileMap map;
            for (const char *name : names)
                map.insert(QString::fromLatin1(name), QString::fromLatin1(name));
            return map;
        };
        // Builds the expected folder: the given map plus each renamed file, plus the new
        // vornick-01.log.
        auto with = [](FileMap map, std::initializer_list<std::pair<const char *, const char *>> renamed) {
            for (const auto &[name, content] : renamed)
                map.insert(QString::fromLatin1(name), QString::fromLatin1(content));
            map.insert("vornick-01.log", "new");
            return map;
        };
        QTest::newRow("empty folder") << 5 << FileMap() << with({}, {});
        // Depth 5 keeps five old logs, as 02 to 06. The old 06 is lost, and its name is taken by
        // the old 05.
        QTest::newRow("full") << 5
            << logs({"vornick-01.log", "vornick-02.log", "vornick-03.log", "vornick-04.log", "vornick-05.log", "vornick-06.log"})
            << with({}, {{"vornick-02.log", "vornick-01.log"}, {"vornick-03.log", "vornick-02.log"},
                         {"vornick-04.log", "vornick-03.log"}, {"vornick-05.log", "vornick-04.log"},
                         {"vornick-06.log", "vornick-05.log"}});
        // The position decides the new number; 02 renamed onto itself stays.
        QTest::newRow("gaps") << 5 << logs({"vornick-02.log", "vornick-05.log"})
            << with({}, {{"vornick-02.log", "vornick-02.log"}, {"vornick-03.log", "vornick-05.log"}});
        // Logs are ordered by their names as text, so vornick-10.log comes before vornick-7.log
        // and becomes 02.
        QTest::newRow("name order") << 5 << logs({"vornick-7.log", "vornick-10.log"})
            << with({}, {{"vornick-02.log", "vornick-10.log"}, {"vornick-03.log", "vornick-7.log"}});
        // Depth 2 keeps the first two logs; the old 03 and 04 are removed.
        QTest::newRow("depth 2") << 2 << logs({"vornick-01.log", "vornick-02.log", "vornick-03.log", "vornick-04.log"})
            << with({}, {{"vornick-02.log", "vornick-01.log"}, {"vornick-03.log", "vornick-02.log"}});
        // The newest file survives any depth.
        QTest::newRow("depth 0") << 0 << logs({"vornick-01.log", "vornick-02.log", "vornick-03.log"})
            << with({}, {{"vornick-02.log", "vornick-01.log"}});
        QTest::newRow("depth -3") << -3 << logs({"vornick-01.log", "vornick-02.log"})
            << with({}, {{"vornick-02.log", "vornick-01.log"}});
        // A shared folder loses nothing that is not one of this name's logs.
        const FileMap others = logs({"vornick-01.log.bak", "vornick-01a.log", "vornick-.log", "vornick-02.txt",
                                     "Vornick-03.log", "other-01.log", "vornick-04.log.log", "xvornick-05.log"});
        FileMap withFolder = others;
        // A folder named like a log is left in place, while the real log 07 becomes 02 at depth 0.
        withFolder.insert("vornick-06.log/", QString());
        withFolder.insert("vornick-07.log", "vornick-07.log");
        QTest::newRow("others left alone") << 0 << withFolder
            << with(others, {{"vornick-06.log/", ""}, {"vornick-02.log", "vornick-07.log"}});
    }

    void rotation()
    {
        QFETCH(int, depth);
        QFETCH(FileMap, before);
        QFETCH(FileMap, after);
        QTemporaryDir dir;
        // Keys ending in / are created as folders; the rest become files with the given content.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (it.key().endsWith('/')) {
                QVERIFY(QDir(dir.path()).mkdir(it.key()));
                continue;
            }
            QFile file(dir.filePath(it.key()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(it.value().toUtf8());
        }
        {
            // Scoped so the logger is destroyed, and its file closed, before the folder is read.
            Logger logger;
            logger.open("vornick", dir.path(), depth, 3);
            logger.log(Logger::SysDomain, Logger::Level::Error, [] { return QStringLiteral("new"); });
        }
        FileMap found = entries(dir.path());
        // The new line's prefix changes with time, so only its ending is checked before it is
        // replaced by "new" for the whole-map comparison.
        QVERIFY(found.value("vornick-01.log").endsWith(" lvl:1 new\n"));
        found.insert("vornick-01.log", "new");
        QCOMPARE(found, after);
    }

    void folderCreatedWithParents()
    {
        QTemporaryDir dir;
        // Two levels of parent folders that don't exist yet.
        const QString nested = dir.filePath("a/b/Logs");
        Logger logger;
        logger.open("vornick", nested, 5, 3);
        logger.log(Logger::SysDomain, Logger::Level::Error, [] { return QStringLiteral("x"); });
        QCOMPARE(readLines(nested + "/vornick-01.log").size(), 1);
    }

    // Opening again with the same name and folder neither rotates nor
    // reopens; only the level changes.
    void reopenSameTarget()
    {
        QTemporaryDir dir;
        Logger logger;
        logger.open("vornick", dir.path(), 5, 3);
        logger.log(Logger::SysDomain, Logger::Level::Notice, [] { return QStringLiteral("one"); });
        // Same name and folder: only the level rises to 5, so the Debug line lands in the same
        // file.
        logger.open("vornick", dir.path(), 5, 5);
        logger.log(Logger::SysDomain, Logger::Level::Debug, [] { return QStringLiteral("two"); });
        QCOMPARE(entries(dir.path()).keys(), QStringList{"vornick-01.log"});
        const QStringList lines = readLines(dir.filePath("vornick-01.log"));
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(1).endsWith(" lvl:5 two"));

        QTemporaryDir other;
        // A different folder does switch files: the old log keeps its two lines, and the new
        // folder gets its own vornick-01.log.
        logger.open("vornick", other.path(), 5, 5);
        logger.log(Logger::SysDomain, Logger::Level::Debug, [] { return QStringLiteral("three"); });
        QCOMPARE(readLines(dir.filePath("vornick-01.log")).size(), 2);
        QCOMPARE(readLines(other.filePath("vornick-01.log")).size(), 1);
    }

    void levels_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("written");
        // Level -1 writes nothing after open, and 6 behaves like 5, the highest level used.
        QTest::newRow("-1") << -1 << "";
        QTest::newRow("0") << 0 << "0";
        QTest::newRow("3") << 3 << "0123";
        QTest::newRow("5") << 5 << "012345";
        QTest::newRow("6") << 6 << "012345";
    }

    // Lines logged before open are written at open whatever their level; the
    // level applies to the lines after it, for every system.
    void levels()
    {
        QFETCH(int, level);
        QFETCH(QString, written);
        QTemporaryDir dir;
        Logger logger;
        // Buffered at Debug even though the level set at open is lower; it is still written at
        // open.
        logger.log(Logger::SysNetwork, Logger::Level::Debug, [] { return QStringLiteral("early"); });
        logger.open("vornick", dir.path(), 5, level);
        QString seen;
        // Only system 32 records which lambdas ran, so each enabled level adds one digit to seen.
        for (int system : {0, 32, 63}) {
            for (int l = 0; l <= 5; ++l) {
                logger.log(system, Logger::Level(l), [&] {
                    if (system == 32)
                        seen += QString::number(l);
                    return QStringLiteral("line %1").arg(l);
                });
            }
        }
        QCOMPARE(seen, written);
        const QStringList lines = readLines(dir.filePath("vornick-01.log"));
        // One early line plus three systems times the enabled levels: level 3 gives 1 + 3 × 4 = 13
        // lines.
        QCOMPARE(lines.size(), 1 + 3 * int(written.size()));
        QVERIFY(lines.at(0).endsWith(" sys:00 lvl:5 early"));
        if (!written.isEmpty()) {
            QVERIFY(lines.at(1).contains(" sys:00 lvl:0 line 0"));
            QVERIFY(lines.last().contains(" sys:63 lvl:" + written.right(1)));
        }
    }

    // A thread whose lines are all disabled takes no number.
    void threadNumbers()
    {
        QTemporaryDir dir;
        Logger logger;
        logger.open("vornick", dir.path(), 5, 3);
        logger.log(Logger::SysThreads, Logger::Level::Notice, [] { return QStringLiteral("main"); });
        // Each thread is joined before the next starts, so numbers follow the order of the
        // threads.
        std::thread([&] {
            logger.log(Logger::SysThreads, Logger::Level::Info, [] { return QStringLiteral("disabled"); });
        }).join();
        std::thread([&] {
            logger.log(Logger::SysThreads, Logger::Level::Warning, [] { return QStringLiteral("second"); });
        }).join();
        logger.log(Logger::SysThreads, Logger::Level::Notice, [] { return QStringLiteral("main again"); });
        const QStringList lines = readLines(dir.filePath("vornick-01.log"));
        QCOMPARE(lines.size(), 3);
        // The disabled thread took no number, so the second writer gets 0002 and the main thread
        // keeps 0001.
        QVERIFY(lines.at(0).contains(" tid:0001 sys:13 "));
        QVERIFY(lines.at(1).contains(" tid:0002 sys:13 lvl:2 second"));
        QVERIFY(lines.at(2).contains(" tid:0001 sys:13 "));
    }

    // A target that never opens keeps only the newest lines.
    void bufferIsBounded()
    {
        QTemporaryDir dir;
        Logger logger;
        // Ten more lines than the buffer holds, all logged before open.
        const int total = Logger::MaxBufferedLines + 10;
        for (int i = 0; i < total; ++i)
            logger.log(Logger::SysDomain, Logger::Level::Debug, [i] { return QString::number(i); });
        logger.open("vornick", dir.path(), 5, 3);
        const QStringList lines = readLines(dir.filePath("vornick-01.log"));
        QCOMPARE(lines.size(), Logger::MaxBufferedLines);
        // The oldest ten lines were dropped, so the first kept line is message 10 and the last is
        // total - 1.
        QVERIFY(lines.first().endsWith(" lvl:5 10"));
        QVERIFY(lines.last().endsWith(QStringLiteral(" lvl:5 %1").arg(total - 1)));
    }

    void qtMessages_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("level");
        QTest::newRow("debug") << int(QtDebugMsg) << "5";
        QTest::newRow("warning") << int(QtWarningMsg) << "2";
        QTest::newRow("critical") << int(QtCriticalMsg) << "1";
        QTest::newRow("info") << int(QtInfoMsg) << "4";
    }

    void qtMessages()
    {
        QFETCH(int, type);
        QFETCH(QString, level);
        QTemporaryDir dir;
        Logger logger;
        logger.open("vornick", dir.path(), 5, 5);
        Logger::qtMessageHandler(QtMsgType(type), QMessageLogContext("file.cpp", 12, "void f()", "cat"), "hello");
        // Without an instance the static handler writes nothing, even while a logger is open.
        QCOMPARE(readLines(dir.filePath("vornick-01.log")).size(), 0);
        Logger::setInstance(&logger);
        Logger::qtMessageHandler(QtMsgType(type), QMessageLogContext("file.cpp", 12, "void f()", "cat"), "hello");
        Logger::qtMessageHandler(QtMsgType(type), QMessageLogContext(), "bare");
        Logger::setInstance(nullptr);
        const QStringList lines = readLines(dir.filePath("vornick-01.log"));
        QCOMPARE(lines.size(), 2);
        // Qt messages are logged under system 10, and each row gives the level its QtMsgType maps
        // to.
        QVERIFY2(lines.at(0).endsWith(QStringLiteral(" sys:10 lvl:%1 Qt Message: type: %2 file: file.cpp line: 12 "
                                                     "function: void f() version: 2 category: cat message: hello")
                                          .arg(level)
                                          .arg(type)),
                 qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).endsWith(QStringLiteral("Qt Message: type: %1 file:  line: 0 function:  version: 2 "
                                                     "category:  message: bare")
                                          .arg(type)),
                 qPrintable(lines.at(1)));
    }

    void fatalMessageAborts()
    {
        QTemporaryDir dir;
        QProcess child;
        child.setWorkingDirectory(dir.path());
        child.start(QCoreApplication::applicationFilePath(), {"--fatal"});
        // qFatal aborts the child, so the exit is a crash, yet the line must already be in the
        // file.
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QStringList lines = readLines(dir.filePath("vornick-01.log"));
        QCOMPARE(lines.size(), 1);
        // Type 3 is QtFatalMsg, which is logged at level 1.
        QVERIFY2(lines.at(0).contains(" sys:10 lvl:1 Qt Message: type: 3 ") && lines.at(0).endsWith("message: the end"),
                 qPrintable(lines.at(0)));
    }

    // "stdout" writes there and creates no folder and no file.
    void standardOutput()
    {
        QTemporaryDir dir;
        QProcess child;
        child.setWorkingDirectory(dir.path());
        child.start(QCoreApplication::applicationFilePath(), {"--stdout"});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        // The buffered Error line comes first, then the Notice logged after open.
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).endsWith(" lvl:1 before open"));
        QVERIFY(lines.at(1).endsWith(" lvl:3 after open"));
        // The working folder stays empty, because stdout is a target, not a folder name.
        QVERIFY(entries(dir.path()).isEmpty());
    }

    void functionName_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("name");
        // The name keeps the scope, drops the return type, calling convention and parameters, and
        // ends in ().
        QTest::newRow("method") << "void __cdecl ZR::LossFileProcessor::process(class ZR::LossFile &,const class QString &)"
                                << "ZR::LossFileProcessor::process()";
        QTest::newRow("plain function") << "int main(int, char **)" << "main()";
        // A lambda inside a constructor reports the enclosing class followed by ().
        QTest::newRow("lambda in constructor")
            << "void __cdecl HN::CacheManager::I::{ctor}::<lambda_1>::operator ()(void) const" << "HN::CacheManager::I()";
        // Without a parenthesis the text is returned unchanged, and empty stays empty.
        QTest::newRow("no parenthesis") << "HN::CacheManager::I" << "HN::CacheManager::I";
        QTest::newRow("empty") << "" << "";
    }

    void functionName()
    {
        QFETCH(QString, signature);
        QFETCH(QString, name);
        QCOMPARE(Logger::functionName(signature), name);
    }

    // What is thrown: 0 nothing, 1 an HN::Exception, 2 a std::exception, 3 an int.
    void currentMessage_data()
    {
        QTest::addColumn<int>("thrown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("exception") << 1 << "Error: Unsorted LossFile" << 1;
        QTest::newRow("std exception") << 2 << "Unknown error" << 0;
        QTest::newRow("int") << 3 << "Unknown error" << 0;
        QTest::newRow("outside a handler") << 0 << "Unknown error" << 0;
    }

    void currentMessage()
    {
        QFETCH(int, thrown);
        QFETCH(QString, text);
        QFETCH(int, lines);
        QTemporaryDir dir;
        Logger logger;
        Logger::setInstance(&logger);
        QString message;
        // The row's thrown value picks the branch; with 0, the message is read outside any
        // handler.
        try {
            if (thrown == 1)
                throw HN::Exception("LossSummary::I::init()", "Error: Unsorted LossFile");
            if (thrown == 2)
                throw std::runtime_error("not an HN::Exception");
            if (thrown == 3)
                throw 3;
            message = HN::Exception::currentMessage(QStringLiteral("Unknown error"));
        } catch (...) {
            // Inside the handler only an HN::Exception yields its own message; anything else gives
            // the fallback.
            message = HN::Exception::currentMessage(QStringLiteral("Unknown error"));
        }
        // Opening after the throw writes whatever the exception buffered.
        logger.open("vornick", dir.path(), 5, 3);
        Logger::setInstance(nullptr);
        QCOMPARE(message, text);
        // Only the throw itself logs: reading the message adds no line.
        QCOMPARE(readLines(dir.filePath("vornick-01.log")).size(), lines);
    }
};

int main(int argc, char *argv[])
{
    // A single argument starting with -- runs a child mode instead of the test suite, and an
    // unknown mode exits with 2.
    if (argc == 2 && argv[1][0] == '-' && argv[1][1] == '-')
        return runChild(QString::fromLatin1(argv[1]));
    QCoreApplication app(argc, argv);
    TestLogger test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_logger.moc"
