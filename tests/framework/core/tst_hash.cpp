/*
 * Tests HN::Hash, a 32-byte digest, covering how it is built from text, hex and file contents, its
 * ordering, its fixed hasher and its QDataStream form. File digests are checked against SHA-256
 * results from QCryptographicHash. Invalid hex must fall back to the default Hash. File failures
 * must raise HN::Exception with a fixed context and message.
 */
#include "framework/core/hnexception.h"
#include "framework/core/hnhash.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <unordered_set>

using HN::Hash;

namespace {
// Expected digests for empty input and for "abc", shared by several tests.
const QString EmptyDigest = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
const QString AbcDigest = QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

// Builds a repeatable byte run where byte i is i*7 mod 256. It starts with a NUL and contains
// line-end bytes, so any text-mode handling of the file would change the digest.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 % 256);
    return bytes;
}
} // namespace

class TestHash : public QObject
{
    Q_OBJECT

private slots:
    void fromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        // A null string hashes like empty input, and the result still differs from the default
        // Hash.
        QTest::newRow("empty") << QString() << EmptyDigest;
        QTest::newRow("abc") << QStringLiteral("abc") << AbcDigest;
        // Two-, three- and four-byte UTF-8 sequences.
        QTest::newRow("non-ascii") << QStringLiteral("Zürich 1€ 𝄞")
                                   << QStringLiteral("5a15a4b89c0d28baeba3d30d56b4f363b53adf868d71975c4f2de80ed689e223");
    }
    void fromString()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        const Hash hash = Hash::fromString(text);
        QCOMPARE(hash.toHex(), digest);
        QVERIFY(hash != Hash());
        // fromHex must invert toHex for every row.
        QCOMPARE(Hash::fromHex(digest), hash);
    }

    void fromHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lower") << AbcDigest << AbcDigest;
        QTest::newRow("upper") << AbcDigest.toUpper() << AbcDigest;
        QTest::newRow("mixed") << QStringLiteral("BA7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015AD") << AbcDigest;
        // Only exactly 64 hex digits, in any case, are accepted. Every other row, whether of the
        // wrong length, with a 0x prefix, with whitespace or with a non-ASCII digit, yields the
        // default Hash, which toHex shows as 64 zeros.
        const QString zero(64, QLatin1Char('0'));
        QTest::newRow("zero") << zero << zero;
        QTest::newRow("empty") << QString() << zero;
        QTest::newRow("63 digits") << AbcDigest.left(63) << zero;
        QTest::newRow("65 digits") << AbcDigest + QLatin1Char('a') << zero;
        QTest::newRow("letter g") << QString(AbcDigest).replace(10, 1, QLatin1Char('g')) << zero;
        QTest::newRow("0x prefix") << QStringLiteral("0x") + AbcDigest.left(62) << zero;
        QTest::newRow("trailing newline") << AbcDigest + QLatin1Char('\n') << zero;
        QTest::newRow("leading newline") << QLatin1Char('\n') + AbcDigest.left(63) << zero;
        QTest::newRow("inner space") << QString(AbcDigest).replace(31, 1, QLatin1Char(' ')) << zero;
        QTest::newRow("fullwidth digit") << QString(AbcDigest).replace(0, 1, QChar(0xff11)) << zero;
    }
    void fromHex()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Hash::fromHex(text).toHex(), expected);
    }

    void fromFileContents_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("digest");
        QTest::newRow("0 bytes") << 0 << EmptyDigest;
        // Sizes 4132 and 4133 sit either side of what the row names call one chunk, so a final
        // partial read is covered. The 100000-byte digest is computed here rather than fixed.
        QTest::newRow("one chunk") << 4132 << QStringLiteral("76ec94e77379d2bcb04a882ef2ec28a80122ad9c854b6635828e2b3b9addc7ce");
        QTest::newRow("one chunk and a byte") << 4133 << QStringLiteral("f9189655fcb3be25334a96d31aa2e018c1a74f3bc6a8cecd3e8966659655b405");
        QTest::newRow("many chunks") << 100000
                                     << QString::fromLatin1(QCryptographicHash::hash(pattern(100000), QCryptographicHash::Sha256).toHex());
    }
    void fromFileContents()
    {
        QFETCH(int, size);
        QFETCH(QString, digest);
        // QTemporaryDir removes the file when the row ends.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Line ends and a NUL must reach the digest unchanged.
        QCOMPARE(file.write(pattern(size)), qint64(size));
        file.close();
        QCOMPARE(Hash::fromFileContents(path).toHex(), digest);
    }

    void fromFileContentsFailures()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("missing.bin"));
        try {
            // A missing file fails at open, with its path quoted in the message.
            Hash::fromFileContents(missing);
            QFAIL("no exception for a missing file");
        } catch (const HN::Exception &e) {
            QCOMPARE(e.context(), QStringLiteral("Hash::fromFileContents()"));
            QCOMPARE(e.message(), QStringLiteral("Error: Can't open '%1' for reading").arg(missing));
        }
        // This file opens but every read fails (nothing is mapped at
        // offset 0): that must end in an exception, not an endless loop.
        const QString unreadable = QStringLiteral("/proc/self/mem");
        QFile probe(unreadable);
        if (!probe.open(QIODevice::ReadOnly))
            QSKIP("no /proc/self/mem to read from");
        probe.close();
        try {
            Hash::fromFileContents(unreadable);
            QFAIL("no exception for a failed read");
        } catch (const HN::Exception &e) {
            QCOMPARE(e.context(), QStringLiteral("Hash::fromFileContents()"));
            QCOMPARE(e.message(), QStringLiteral("Error: Can't read '%1'").arg(unreadable));
        }
    }

    void ordering()
    {
        QByteArray low(32, 0);
        QByteArray high(32, 0);
        high[31] = 1;
        // The comparison is strict: neither order holds between equal hashes.
        QVERIFY(hashOf(low) < hashOf(high));
        QVERIFY(!(hashOf(high) < hashOf(low)));
        QVERIFY(!(hashOf(low) < hashOf(low)));
        // Now the last bytes tie and the first bytes differ, so the first byte decides the order
        // ahead of later bytes.
        low[0] = char(0x7f);
        high[0] = char(0x80);
        high[31] = 0;
        // Bytes compare unsigned: 0x80 orders after 0x7f.
        QVERIFY(hashOf(low) < hashOf(high));

        // std::map orders its keys by Hash's operator<, so the low key comes first whatever the
        // insertion order.
        std::map<Hash, int> ordered{{hashOf(high), 2}, {hashOf(low), 1}};
        QCOMPARE(ordered.begin()->second, 1);
    }

    void hasher()
    {
        // The formula is fixed: containers persisted by order of this value
        // must not change when the code does.
        QCOMPARE(Hash::Hasher()(Hash::fromHex(AbcDigest)), Q_UINT64_C(0x2c43052806a10ba5));
        // The duplicate "a" collapses, leaving two entries.
        std::unordered_set<Hash, Hash::Hasher> set{Hash::fromString("a"), Hash::fromString("b"), Hash::fromString("a")};
        QCOMPARE(set.size(), size_t(2));
        // The model and task hashes key the same containers.
        std::unordered_set<ZR::Tash, Hash::Hasher> tashes{ZR::Tash(Hash::fromString("a"))};
        QCOMPARE(tashes.count(ZR::Tash(Hash::fromString("a"))), size_t(1));
    }

    void dataStream()
    {
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // Each Hash is written as 32 raw bytes with no length prefix, so two give 64 bytes,
            // and the first 32 match the hex digest.
            out << ZR::Mash(Hash::fromHex(AbcDigest)) << Hash();
        }
        QCOMPARE(bytes.size(), 64);
        QCOMPARE(bytes.left(32).toHex(), AbcDigest.toLatin1());
        QDataStream in(bytes);
        ZR::Mash mash;
        // Seeded with another value, so the read must overwrite it with the default Hash.
        Hash zero = Hash::fromString("x");
        in >> mash >> zero;
        QCOMPARE(mash.toHex(), AbcDigest);
        QCOMPARE(zero, Hash());
        Hash past = Hash::fromString("x");
        in >> past;
        QCOMPARE(in.status(), QDataStream::ReadPastEnd);
        QCOMPARE(past, Hash());
    }

private:
    // Turns 32 raw bytes into a Hash by way of fromHex; any other length would give the default
    // Hash.
    static Hash hashOf(const QByteArray &bytes)
    {
        return Hash::fromHex(QString::fromLatin1(bytes.toHex()));
    }
};

QTEST_GUILESS_MAIN(TestHash)
#include "tst_hash.moc"
