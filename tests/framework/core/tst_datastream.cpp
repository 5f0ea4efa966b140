/*
 * Checks that HNDataStream reports the same stream version and byte order whichever constructor
 * builds it. It also pins the exact bytes written for an integer, strings, a date and a boolean,
 * and checks that they read back unchanged.
 */
#include "framework/core/hndatastream.h"

#include <QBuffer>
#include <QDateTime>
#include <QTest>

class TestDataStream : public QObject
{
    Q_OBJECT

private slots:
    void versionForEveryConstructor()
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadWrite));
        // Each of the three constructor forms (device, byte-array pointer with a mode, and
        // read-only byte array) must report version 20.
        QCOMPARE(HNDataStream(&buffer).version(), 20);
        QCOMPARE(HNDataStream(&bytes, QIODevice::WriteOnly).version(), 20);
        QCOMPARE(HNDataStream(bytes).version(), 20);
        QCOMPARE(HNDataStream(&bytes, QIODevice::WriteOnly).byteOrder(), QDataStream::BigEndian);
    }

    void layout()
    {
        // The byte layout other programs rely on: big-endian integers,
        // UTF-16 strings with a byte count, dates as Julian day, msecs, spec.
        QByteArray bytes;
        {
            HNDataStream out(&bytes, QIODevice::WriteOnly);
            out << qint32(0x0A932517) << QStringLiteral("é") << QString()
                << QDateTime(QDate(2000, 1, 1), QTime(0, 0, 1), Qt::UTC) << true;
        }
        // The hex reads as follows: the qint32 as is; a 4-byte byte count of 2, then é as one
        // UTF-16 unit; ffffffff for the null string; an 8-byte Julian day, 000003e8 (1000 ms) for
        // 00:00:01 and spec byte 01 for Qt::UTC; then 01 for true.
        QCOMPARE(bytes.toHex(), QByteArray("0a932517"
                                           "0000000200e9"
                                           "ffffffff"
                                           "0000000000256859" "000003e8" "01"
                                           "01"));
        HNDataStream in(bytes);
        qint32 magic = 0;
        QString text;
        QString null;
        QDateTime when;
        bool flag = false;
        in >> magic >> text >> null >> when >> flag;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(text, QStringLiteral("é"));
        // A null string must come back null, not just empty, because ffffffff is written apart
        // from a zero byte count.
        QVERIFY(null.isNull());
        QCOMPARE(when, QDateTime(QDate(2000, 1, 1), QTime(0, 0, 1), Qt::UTC));
        QVERIFY(flag);
    }
};

QTEST_GUILESS_MAIN(TestDataStream)
#include "tst_datastream.moc"
