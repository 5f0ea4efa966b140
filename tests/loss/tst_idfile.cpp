/*
 * Checks three readers of one binary id file layout: a 32-bit magic that differs per reader, a
 * 64-bit entry count, then that many entries whose width depends on the reader. Helpers build the
 * bytes in memory, the test class writes them into a temporary directory, and readAndAsk builds a
 * reader over the file and asks it about model id 7. Any exception comes back as
 * "context|message", so answers and failures compare as plain strings. The data-driven read test
 * runs the same rows for every kind, and the other slots cover keep/dump filtering, repeated ids
 * and chains of lookups.
 */
#include "loss/idlistfilter.h"
#include "loss/idlookuploader.h"
#include "loss/idlookupsource.h"
#include "loss/idsource.h"

#include "framework/core/hndatastream.h"
#include "framework/core/hnexception.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using ZR::LossFile;

namespace {

// The values index Magic, Context and Noun, so those three arrays must stay in this order.
enum Kind { List = 0, Load = 1, Lookup = 2 };

// One magic per kind; the wrong-magic rows borrow another kind's, so each reader must reject the
// other two.
constexpr quint32 Magic[] = {0x93A38C13, 0x92A38C12, 0x91A38C11};
// The exception context each reader's constructor is expected to report.
const char *const Context[] = {"IdListFilter::IdListFilter()", "IdLookupLoader::IdLookupLoader()",
                               "IdLookupSource::IdLookupSource()"};
// The file noun each reader puts into its error messages.
const char *const Noun[] = {"id list filter", "id lookup loads", "id lookup source"};

// An entry as the test writes it: value is ignored for List, written as a double for Load and
// truncated to a 32-bit id for Lookup.
struct Entry
{
    qint32 id;
    double value; // the load value, or the mapped id
};

// One entry of the kind, field by field as the readers take it.
void writeEntry(HNDataStream &out, int kind, const Entry &e)
{
    // This gives entry widths of 4 bytes for List, 12 for Load and 8 for Lookup, which
    // layoutOnDisk checks.
    out << e.id;
    if (kind == Load)
        out << e.value;
    else if (kind == Lookup)
        out << qint32(e.value);
}

// count is written as given, apart from entries, so rows can declare more or fewer entries than
// follow; a zero magic selects the kind's own.
QByteArray idFile(int kind, qint64 count, const QList<Entry> &entries, quint32 magic = 0)
{
    QByteArray bytes;
    HNDataStream out(&bytes, QIODevice::WriteOnly);
    // The header is 12 bytes: 4 of magic and 8 of count.
    out << (magic ? magic : Magic[kind]) << count;
    for (const Entry &e : entries)
        writeEntry(out, kind, e);
    return bytes;
}

// Sets the model id in the header and the region id in the meta columns, the two values the id
// sources in these tests read.
LossFile::Row rowWith(qint32 modelId, qint32 regionId = 0)
{
    LossFile::Row row;
    row.header = {1, 1, modelId, 1};
    row.meta[LossFile::RegionId] = regionId;
    return row;
}

// A fresh source for each reader, keying every row by its model id.
std::shared_ptr<const ZR::IdSource> modelIds()
{
    return std::make_shared<ZR::ModelIdSource>();
}

// Builds the reader of the kind over the file and asks it about model id 7;
// the answer as text, or the exception as "context|message".
QString readAndAsk(int kind, const QString &fileName)
{
    // Construction is inside the try, so failures while opening or parsing the file also come back
    // as text.
    try {
        const LossFile::Row row = rowWith(7);
        switch (kind) {
        case List:
            // keep is true, so model id 7 matches only when the file lists it.
            return ZR::IdListFilter(modelIds(), true, fileName).match(row) ? QStringLiteral("kept")
                                                                          : QStringLiteral("dropped");
        case Load:
            // -1.0 is the answer for an id the file does not map, hence the "-1" expectations.
            return QString::number(ZR::IdLookupLoader(modelIds(), -1.0, fileName).value(row));
        default:
            return QString::number(ZR::IdLookupSource(modelIds(), -1, fileName).id(row));
        }
    } catch (const HN::Exception &e) {
        // The '|' matches the ctx prefix that read_data builds its expected messages with.
        return e.context() + QLatin1Char('|') + e.message();
    }
}

} // namespace

class TestIdFile : public QObject
{
    Q_OBJECT

private:
    // Shared by all slots and removed with the test object; fixtures with a fixed name are
    // rewritten for each data row.
    QTemporaryDir m_dir;
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // A failed or short write aborts the run rather than letting a row read a partial fixture.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write fixture %s", qPrintable(path));
        return path;
    }

private slots:
    // Every slot writes into m_dir, so an invalid directory stops them all here.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void layoutOnDisk()
    {
        // Big-endian: the magic's bytes in order, then the 64-bit count.
        const QByteArray bytes = idFile(List, 1, {{0x01020304, 0}});
        // Magic[List] byte for byte, then count 1 in eight bytes, then the id 0x01020304.
        QCOMPARE(bytes.toHex(), QByteArray("93a38c13" "0000000000000001" "01020304"));
        // 12 header bytes plus a 4-byte id and an 8-byte double.
        QCOMPARE(idFile(Load, 1, {{1, 1.5}}).size(), 12 + 12);
        // 12 header bytes plus two 4-byte ids.
        QCOMPARE(idFile(Lookup, 1, {{1, 2}}).size(), 12 + 8);
    }

    // Every kind reads the same layout and fails the same ways; the answer is
    // for model id 7 (the list filter keeps listed ids, the lookups default -1).
    void read_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name"); // a fixture name, or "" / "''" / "missing"
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected"); // an answer, or the message with %0 for the path

        // Each kind gets the same rows, tagged with its number, e.g. "2 huge count".
        for (int kind : {List, Load, Lookup}) {
            const QByteArray k = QByteArray::number(kind);
            const QString noun = QLatin1String(Noun[kind]);
            const QString ctx = QLatin1String(Context[kind]) + QLatin1Char('|');
            // The answers for model id 7 when it is not listed: the filter drops it, the lookups
            // give their -1 default.
            const QString absent[] = {QStringLiteral("dropped"), QStringLiteral("-1"), QStringLiteral("-1")};
            const QString found[] = {QStringLiteral("kept"), QStringLiteral("2.5"), QStringLiteral("70")};
            // The entry for 7: its value is 2.5 for loads and the mapped id 70 for lookups.
            const Entry seven{7, kind == Load ? 2.5 : 70};

            // With no file name the reader answers as if nothing were listed instead of failing.
            QTest::newRow(k + " empty name") << kind << QString() << QByteArray() << absent[kind];
            // The literal two quotes also count as no file.
            QTest::newRow(k + " quotes") << kind << QStringLiteral("''") << QByteArray() << absent[kind];
            // read() turns "missing" into a path that does not exist in the temporary directory.
            QTest::newRow(k + " missing file")
                << kind << QStringLiteral("missing") << QByteArray()
                << ctx + QStringLiteral("Problem opening ") + noun + QStringLiteral(" '%0'");
            // (kind + 1) % 3 picks another kind's magic, e.g. Lookup (2) gets List's.
            QTest::newRow(k + " wrong magic")
                << kind << QStringLiteral("f") << idFile(kind, 1, {seven}, Magic[(kind + 1) % 3])
                << ctx + QStringLiteral("Bad file format in ") + noun + QStringLiteral(" '%0'");
            // Three bytes cannot hold the magic, so the format is rejected rather than read as
            // empty.
            QTest::newRow(k + " under four bytes")
                << kind << QStringLiteral("f") << idFile(kind, 0, {}).left(3)
                << ctx + QStringLiteral("Bad file format in ") + noun + QStringLiteral(" '%0'");
            // A file that ends right after the magic reads as empty, without an error.
            QTest::newRow(k + " magic only") << kind << QStringLiteral("f") << idFile(kind, 0, {}).left(4)
                                              << absent[kind];
            // Nine bytes are the magic plus five of the eight count bytes; still empty, not an
            // error.
            QTest::newRow(k + " count cut") << kind << QStringLiteral("f") << idFile(kind, 0, {}).left(9)
                                             << absent[kind];
            QTest::newRow(k + " count 0 with entries")
                << kind << QStringLiteral("f") << idFile(kind, 0, {seven}) << absent[kind];
            // A negative count reads as empty and the entry after it is never used.
            QTest::newRow(k + " negative count")
                << kind << QStringLiteral("f") << idFile(kind, -1, {seven}) << absent[kind];
            QTest::newRow(k + " listed") << kind << QStringLiteral("f") << idFile(kind, 2, {{1, 1}, seven})
                                         << found[kind];
            QTest::newRow(k + " not listed") << kind << QStringLiteral("f") << idFile(kind, 2, {{1, 1}, {8, 1}})
                                             << absent[kind];
            // Only ids 1 and 2 are read; 7 is the third entry.
            QTest::newRow(k + " entries past the count ignored")
                << kind << QStringLiteral("f") << idFile(kind, 2, {{1, 1}, {2, 2}, seven}) << absent[kind];
            // Bytes after the counted entries are not checked.
            QTest::newRow(k + " bytes after the last entry ignored")
                << kind << QStringLiteral("f") << idFile(kind, 1, {seven}) + QByteArray("xyz") << found[kind];
            // A count larger than the entries present is corrupt, unlike a cut count field.
            QTest::newRow(k + " count 3, two entries")
                << kind << QStringLiteral("f") << idFile(kind, 3, {seven, {1, 1}})
                << ctx + QStringLiteral("Corrupt data in ") + noun + QStringLiteral(" '%0'");
            // Dropping the last byte leaves the entry for 7 incomplete.
            QTest::newRow(k + " last entry cut inside")
                << kind << QStringLiteral("f") << idFile(kind, 2, {{1, 1}, seven}).chopped(1)
                << ctx + QStringLiteral("Corrupt data in ") + noun + QStringLiteral(" '%0'");
            // A count no file could hold must not be believed for allocation.
            QTest::newRow(k + " huge count")
                << kind << QStringLiteral("f") << idFile(kind, qint64(1) << 60, {seven})
                << ctx + QStringLiteral("Corrupt data in ") + noun + QStringLiteral(" '%0'");
            // The largest qint64 must also fail as corrupt data instead of being used as a size.
            QTest::newRow(k + " largest count")
                << kind << QStringLiteral("f") << idFile(kind, std::numeric_limits<qint64>::max(), {seven})
                << ctx + QStringLiteral("Corrupt data in ") + noun + QStringLiteral(" '%0'");
        }
    }

    void read()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);

        // "" and "''" reach the reader unchanged.
        QString path = name;
        if (name == QLatin1String("missing"))
            path = m_dir.filePath(QStringLiteral("does-not-exist.bin"));
        else if (name == QLatin1String("f"))
            path = write(QStringLiteral("%1-%2.bin").arg(kind).arg(QTest::currentDataTag()), bytes);

        // Most rows expect an answer that names no path: arg() would warn about them.
        QCOMPARE(readAndAsk(kind, path), QString(expected).replace(QStringLiteral("%0"), path));
    }

    void listKeepAndDump_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<qint32>("regionId");
        QTest::addColumn<bool>("match");

        QTest::newRow("keep listed") << true << qint32(3) << true;
        // Negative ids are listed like any other.
        QTest::newRow("keep negative listed") << true << qint32(-4) << true;
        QTest::newRow("keep unlisted") << true << qint32(4) << false;
        // With keep false, a listed id is the one that fails to match.
        QTest::newRow("dump listed") << false << qint32(-4) << false;
        QTest::newRow("dump unlisted") << false << qint32(0) << true;
    }

    void listKeepAndDump()
    {
        QFETCH(bool, keep);
        QFETCH(qint32, regionId);
        QFETCH(bool, match);

        // Four entries with 3 twice; the filter ends up with three distinct ids.
        const QString path = write(QStringLiteral("regions.bin"), idFile(List, 4, {{3, 0}, {-4, 0}, {3, 0}, {9, 0}}));
        // Keys rows by their region id meta value instead of the model id.
        const auto regions = std::make_shared<ZR::MetaIdSource>(LossFile::RegionId);
        const ZR::IdListFilter filter(regions, keep, path);
        QCOMPARE(filter.size(), size_t(3)); // the repeated 3 is kept once
        // Model id 1 plays no part, as the source reads only the region.
        QCOMPARE(filter.match(rowWith(1, regionId)), match);
    }

    // A repeated id keeps the value of its later entry, and size counts distinct ids.
    void repeatedIdTakesLastEntry()
    {
        const ZR::IdLookupLoader loader(modelIds(), 1.0, write(QStringLiteral("load.bin"),
                                                               idFile(Load, 2, {{7, 1.5}, {7, 2.5}})));
        QCOMPARE(loader.size(), size_t(1));
        QCOMPARE(loader.value(rowWith(7)), 2.5);

        const ZR::IdLookupSource lookup(modelIds(), 0, write(QStringLiteral("lookup.bin"),
                                                             idFile(Lookup, 2, {{7, 1}, {7, 2}})));
        QCOMPARE(lookup.id(rowWith(7)), 2);
    }

    // Each step of a chain falls back to its own default; every object keeps
    // its source alive after the caller lets go of it.
    void chainedLookups()
    {
        // first maps model ids 1 and 2, second maps what first returns, and loads prices the final
        // id.
        const QString first = write(QStringLiteral("first.bin"), idFile(Lookup, 2, {{1, 10}, {2, 20}}));
        // -1 is first's default, so an id first does not list still reaches 999.
        const QString second = write(QStringLiteral("second.bin"), idFile(Lookup, 2, {{10, 100}, {-1, 999}}));
        const QString loads = write(QStringLiteral("loads.bin"), idFile(Load, 1, {{100, 0.5}}));

        auto source = std::make_shared<ZR::IdLookupSource>(modelIds(), -1, first);
        auto chained = std::make_shared<ZR::IdLookupSource>(source, -2, second);
        const ZR::IdLookupLoader loader(chained, 3.0, loads);
        // After these resets the loader holds the only references to the chain, so the lookups
        // below work only if it keeps its source alive.
        source.reset();
        chained.reset();

        QCOMPARE(loader.value(rowWith(1)), 0.5); // 1 -> 10 -> 100 -> 0.5
        QCOMPARE(loader.value(rowWith(2)), 3.0); // 2 -> 20 -> -2 (second default) -> 3.0
        // The inner source is a temporary owned only by again.
        const ZR::IdLookupSource again(std::make_shared<ZR::IdLookupSource>(modelIds(), -1, first), -2, second);
        QCOMPARE(again.id(rowWith(1)), 100);
        QCOMPARE(again.id(rowWith(5)), 999); // 5 -> -1 (first default), which the second lists
        // 2 -> 20, which second does not list -> -2.
        QCOMPARE(again.id(rowWith(2)), -2);
    }
};

// Runs the slots under a core application, with no GUI.
QTEST_GUILESS_MAIN(TestIdFile)
#include "tst_idfile.moc"
