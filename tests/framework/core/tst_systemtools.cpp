#include "framework/core/hnlogger.h"
#include "framework/core/hnsystemtools.h"
#include "tests/common/fulldisk.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace Tools = HN::SystemTools;

class TestSystemTools : public QObject
{
    Q_OBJECT

private slots:
    // Units step by 1000 with one decimal. For example, 1536 / 1000 = 1.536 gives 1.5K, 2^33 =
    // 8589934592 gives 8.6G, and 9223372036854775807 gives 9.2E. Below 1000, and for negatives,
    // the plain number is printed.
    void formatBytes_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("negative") << qint64(-5000) << "-5000";
        QTest::newRow("1000") << qint64(1000) << "1.0K";
        QTest::newRow("1536") << qint64(1536) << "1.5K";
        // 999999 is 999.999K, which rounds to 1000.0K and does not carry up to 1.0M.
        QTest::newRow("999999, no carry") << qint64(999999) << "1000.0K";
        QTest::newRow("10^6") << qint64(1000000) << "1.0M";
        QTest::newRow("2^33") << (qint64(1) << 33) << "8.6G";
        QTest::newRow("10^12") << qint64(1000000000000) << "1.0T";
        QTest::newRow("10^15") << qint64(1000000000000000) << "1.0P";
        QTest::newRow("10^17 * 5") << qint64(500000000000000000) << "500.0P";
        QTest::newRow("10^18") << qint64(1000000000000000000) << "1.0E";
        QTest::newRow("max") << std::numeric_limits<qint64>::max() << "9.2E";
    }
    void formatBytes()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(Tools::formatBytes(count), text);
    }

    // Surrounding blanks are allowed, but the rest must be one C-locale number; a comma, a word,
    // trailing text or empty input gives 0.0.
    void toDouble_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("blanks around") << " \t2.5 \n" << 2.5;
        QTest::newRow("exponent") << "1e3" << 1000.0;
        QTest::newRow("negative") << "-0.125" << -0.125;
        QTest::newRow("decimal comma") << "2,5" << 0.0;
        QTest::newRow("grouped thousand") << "1,000" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("word") << "abc" << 0.0;
        QTest::newRow("trailing garbage") << "2.5x" << 0.0;
    }
    void toDouble()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(Tools::toDouble(text), value);
    }

    void readTextFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        const QString sample = QStringLiteral("Zürich €\nline 2\n");
        QTest::newRow("utf-8") << sample.toUtf8() << sample;
        QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF") + sample.toUtf8() << sample;
        // Builds UTF-16LE by hand: an FF FE mark, then each code unit low byte first; every
        // character of the sample fits in one unit.
        QByteArray utf16("\xFF\xFE");
        for (const QChar c : sample) {
            utf16.append(char(c.unicode() & 0xff));
            utf16.append(char(c.unicode() >> 8));
        }
        QTest::newRow("utf-16le with mark") << utf16 << sample;
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QStringLiteral("a\nb\n");
        // An empty file gives a null QString.
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void readTextFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QCOMPARE(Tools::readTextFile(path), text);
    }

    void readMissingFile()
    {
        QTemporaryDir dir;
        QCOMPARE(Tools::readTextFile(dir.filePath(QStringLiteral("missing.txt"))), QString());
    }

    void writeTextFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.txt"));
        // The long first write would leave visible leftovers if the second write did not truncate.
        QVERIFY(Tools::writeTextFile(QStringLiteral("a much longer text than the next one\n").repeated(100), path));
        const QString text = QStringLiteral("é\r\nb\n");
        QVERIFY(Tools::writeTextFile(text, path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Truncated, no byte-order mark, line ends untouched.
        QCOMPARE(file.readAll(), text.toUtf8());
        // A missing parent directory makes the write fail rather than be created.
        QVERIFY(!Tools::writeTextFile(text, dir.filePath(QStringLiteral("no/such/dir.txt"))));
    }

    // Small writes only fill the file's buffer: the disk refuses the bytes
    // when the buffer is written out at the end, which must fail the save.
    // A text file is written the same way.
    void saveFileOnFullDisk_data()
    {
        QTest::addColumn<bool>("text");
        QTest::addColumn<int>("bytes");
        // With 4096 bytes left free, every size here is too large, so each write must fail and say
        // so.
        QTest::newRow("below the buffer") << false << 5000;
        QTest::newRow("one page") << false << 4096 + 1;
        QTest::newRow("beyond the buffer") << false << 100000;
        QTest::newRow("text, below the buffer") << true << 5000;
        QTest::newRow("text, beyond the buffer") << true << 100000;
    }
    void saveFileOnFullDisk()
    {
        QFETCH(bool, text);
        QFETCH(int, bytes);
        FullDisk disk;
        if (!disk.ready())
            QSKIP(disk.why());
        const QString path = disk.path(QStringLiteral("file"));
        // The old content is saved before the disk is filled; these bytes must survive the failed
        // write.
        QVERIFY(Tools::saveFile(path, "old"));
        QVERIFY(disk.fill(4096));
        const QByteArray content(bytes, 'n');
        const auto write = [&](QString *problem) {
            return text ? Tools::writeTextFile(QString::fromLatin1(content), path)
                        : Tools::saveFile(path, content, problem);
        };
        QString problem;
        QVERIFY(!write(&problem));
        // saveFile fills problem with a message, while writeTextFile takes no such argument, so
        // problem stays empty for text rows.
        QCOMPARE(problem.isEmpty(), text);
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
        // No temporary file remains next to the target.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList{QStringLiteral("file")});

        QVERIFY(disk.release());
        // The retry passes nullptr for problem and, with space released, must succeed.
        QVERIFY(write(nullptr));
        old.close();
        // Reopening starts a fresh read, since the earlier handle already read to its end.
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), content);
    }

    void ramStats()
    {
        QTemporaryDir dir;
        HN::Logger logger;
        // A logger named vornick writes first to vornick-01.log, which is read below.
        logger.open(QStringLiteral("vornick"), dir.path(), 2, 4);
        HN::Logger::setInstance(&logger);
        const Tools::RAMStats stats = Tools::getRAMStats();
        HN::Logger::setInstance(nullptr);
        QVERIFY(stats.total > 0);
        QVERIFY(stats.available <= stats.total);
        QFile file(dir.filePath(QStringLiteral("vornick-01.log")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(file.readAll());
        // The test expects an entry line and a result line, both at lvl:4 with the sys:12 tag, the
        // second giving both figures through formatBytes.
        QVERIFY(log.contains(QStringLiteral("sys:12 lvl:4 getRAMStats()\n")));
        QVERIFY2(log.contains(QStringLiteral("sys:12 lvl:4 getRAMStats() Result: available %1 bytes, total %2 bytes\n")
                                  .arg(Tools::formatBytes(qint64(stats.available)),
                                       Tools::formatBytes(qint64(stats.total)))),
                 qPrintable(log));
    }
};

// Runs the tests under a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestSystemTools)
#include "tst_systemtools.moc"
