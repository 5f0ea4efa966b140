#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using HN::Logger;

class TestLogger : public QObject
{
    Q_OBJECT

private:
    static QStringList readLines(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void lineFormat()
    {
        QTemporaryDir dir;
        Logger logger;
        Logger::setInstance(&logger);
        HN::Exception("LossFile::I::loadBinary()", "Error: bad magic number loading LossFile");
        logger.log(Logger::SysDomain, Logger::Level::Notice, [] { return QStringLiteral("a\r\nb\nc\rd"); });
        logger.open("vornick", dir.path(), 5, 3);
        Logger::setInstance(nullptr);

        const QStringList lines = readLines(dir.filePath("vornick-01.log"));
        QCOMPARE(lines.size(), 2);
        const QRegularExpression format(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d \\d+ms tid:(\\d{4,}) sys:(\\d\\d) lvl:(\\d) (.*)$"));
        const auto first = format.match(lines.at(0));
        QVERIFY2(first.hasMatch(), qPrintable(lines.at(0)));
        QCOMPARE(first.captured(1), QStringLiteral("0001"));
        QCOMPARE(first.captured(2), QStringLiteral("05"));
        QCOMPARE(first.captured(3), QStringLiteral("1"));
        QCOMPARE(first.captured(4), QStringLiteral("LossFile::I::loadBinary() Error: bad magic number loading LossFile"));
        const auto second = format.match(lines.at(1));
        QVERIFY(second.hasMatch());
        QCOMPARE(second.captured(2), QStringLiteral("32"));
        QCOMPARE(second.captured(4), QStringLiteral("a<n>b<n>c\rd"));
    }

    void disabledLevelNeverBuildsMessage()
    {
        QTemporaryDir dir;
        Logger logger;
        logger.open("vornick", dir.path(), 5, 3);
        bool called = false;
        logger.log(Logger::SysDomain, Logger::Level::Info, [&] { called = true; return QString(); });
        QVERIFY(!called);
        logger.log(Logger::SysDomain, Logger::Level::Notice, [&] { called = true; return QString(); });
        QVERIFY(called);
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
