// The binary and CSV forms of the loss table. Binary files are checked
// against a reference writer and reader built from Qt's own QDataStream and
// qCompress/qUncompress, so the bytes stay what other programs read.
#include "loss/lossfile.h"
#include "loss/lossfilebinary_p.h"
#include "loss/lossfileworkers_p.h"

#include "framework/core/hnexception.h"
#include "tests/common/fulldisk.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using ZR::LossFile;

namespace {

// Every binary file starts with this value, written big-endian by QDataStream; emptyFile checks
// its hex form as the file's first 8 bytes.
constexpr quint64 Magic = Q_UINT64_C(0x00B8487AD3F72392);
// 1 + 1 + 9 + 12 = 23 vectors. A Layout starts with this many empty vectors, and encode writes a
// count for each one even when the vector is empty.
constexpr int VectorCount = 23; // index, headers, 9 meta, 12 loss
// Vector 0 is the index and vector 1 the headers. Meta column c is vector FirstMetaVector + c, so
// meta takes vectors 2 to 10.
constexpr int HeadersVector = 1;
constexpr int FirstMetaVector = 2;
// The 9 meta vectors end at 10, so loss column c is vector 11 + c and the last loss column is
// vector 22.
constexpr int FirstLossVector = 11;

// ---- reference form, from Qt's primitives ----

struct Vec
{
    // Total number of elements in the vector across all its chunks. It is written before the
    // chunks, and no chunk count is written, so a reader can only tell where a vector's chunks end
    // by adding up the elements they inflate to until it reaches this count.
    quint64 count = 0;
    // Each entry is qCompress output: a 4-byte big-endian uncompressed length, then the zlib
    // stream. encode writes each one as a QByteArray, which adds a 32-bit length field in front.
    QList<QByteArray> chunks;
};

// Default Layout is an empty table. It encodes to 8 magic + 8 version + 4 iterations + 23 × 8
// counts = 204 bytes, the size emptyFile expects.
struct Layout
{
    quint64 magic = Magic;
    // versions() shows that 0 and 1 load while 2 and 2^63 are refused as too new.
    quint64 version = 1;
    qint32 iterations = 0;
    QList<Vec> vectors = QList<Vec>(VectorCount);
};

// The overloads pick the QDataStream operator from the element type, so vec can serialise any of
// the four column types through one template.
void put(QDataStream &s, qint32 v) { s << v; }
void put(QDataStream &s, qint64 v) { s << v; }
void put(QDataStream &s, quint64 v) { s << v; }
// A header is streamed field by field. perChunk counts each header as 16 serialised bytes, four
// 4-byte fields, rather than sizeof.
void put(QDataStream &s, const LossFile::Header &h) { s << h.iteration << h.date << h.modelId << h.eventId; }

// Serialises through a fresh big-endian QDataStream. The stream version is pinned to Qt_6_0 so the
// bytes do not follow whatever default the Qt library in use has.
QByteArray block(const std::function<void(QDataStream &)> &write)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // Without the pinned version, a later Qt default could change the encoding and break the byte
    // comparisons against the writer.
    s.setVersion(QDataStream::Qt_6_0);
    write(s);
    return bytes;
}

// The chunking the writer uses for a limit of so many bytes.
template <typename T>
size_t perChunk(quint32 limit)
{
    // Headers are counted by their 16 streamed bytes, not by sizeof(Header), because the chunk
    // limit applies to the serialised block.
    const size_t size = std::is_same_v<T, LossFile::Header> ? 16 : sizeof(T);
    // Elements per chunk keep the block strictly below the limit, with at least one element per
    // chunk. For limit 40: quint64 gives 39 / 8 = 4, a header 39 / 16 = 2, qint32 9. For limit 3:
    // 2 / 8 = 0, raised to 1. For limit 1601: 100 headers or 200 loss values.
    return std::max<size_t>(1, (limit - 1) / size);
}

template <typename T>
Vec vec(const std::vector<T> &values, size_t chunk)
{
    // An empty vector gets count 0 and no chunks at all, which is how an absent column is stored.
    Vec v;
    v.count = values.size();
    // Chunks hold `chunk` elements each and the last one holds the remainder. Example: 5 values
    // with chunk 2 give chunks of 2, 2 and 1.
    for (size_t i = 0; i < values.size(); i += chunk)
        v.chunks << qCompress(block([&](QDataStream &s) {
                                  for (size_t j = i; j < std::min(values.size(), i + chunk); ++j)
                                      put(s, values[j]);
                              }),
                              4);
    return v;
}

// Writes magic, version and iteration count. Then, for each of the 23 vectors in order, its count
// followed directly by its chunks, with nothing between vectors.
QByteArray encode(const Layout &layout)
{
    // The whole file is one QDataStream block, so every number in it is big-endian.
    return block([&](QDataStream &s) {
        s << layout.magic << layout.version << layout.iterations;
        for (const Vec &v : layout.vectors) {
            s << v.count;
            for (const QByteArray &chunk : v.chunks)
                s << chunk;
        }
    });
}

// A table's private state as the writer must store it.
struct State
{
    // Iteration count stored after magic and version. For CSV input the loader derives it, as
    // csvIterationCount shows.
    qint32 iterations = 0;
    // Maps logical row to physical row. It is empty when the rows are already stored in key order,
    // as in orderedState and the multiChunk tables.
    std::vector<quint64> index;
    // Headers in physical order, one per row. Every other vector's length is checked against this
    // one.
    std::vector<LossFile::Header> headers;
    // Each meta column is stored with its trailing zeros trimmed, so it may be shorter than the
    // headers or empty. Rows past its end read as 0.
    std::array<std::vector<qint32>, LossFile::MetaColumnCount> meta;
    // Loss values as HNDecimal counts, with the same zero-tail trimming as meta.
    std::array<std::vector<qint64>, LossFile::LossColumnCount> loss;

    // Builds the bytes a writer should produce at the given chunk limit. Each vector is chunked by
    // its own element size, so one limit gives different element counts per chunk for headers,
    // index, meta and loss.
    Layout layout(quint32 limit = ZR::LossFileBinary::DefaultChunkLimit) const
    {
        // Starts from Layout's defaults, so the magic and version 1 are always those of the
        // current writer.
        Layout l;
        l.iterations = iterations;
        l.vectors[0] = vec(index, perChunk<quint64>(limit));
        l.vectors[HeadersVector] = vec(headers, perChunk<LossFile::Header>(limit));
        for (int c = 0; c < LossFile::MetaColumnCount; ++c)
            l.vectors[FirstMetaVector + c] = vec(meta[c], perChunk<qint32>(limit));
        for (int c = 0; c < LossFile::LossColumnCount; ++c)
            l.vectors[FirstLossVector + c] = vec(loss[c], perChunk<qint64>(limit));
        return l;
    }
};

// ---- helpers ----

QByteArray readAll(const QString &path)
{
    // Returns empty bytes when the file cannot be opened, so a missing file compares equal to an
    // empty one.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // QVERIFY and QCOMPARE only return from this helper. A failure is recorded, but the calling
    // test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Turns each logical row into one line of comma-separated numbers: four header fields, every meta
// column, then every loss column as a raw count. Comparing dumps therefore compares values
// exactly, with no decimal formatting involved.
QString dump(const LossFile &file)
{
    QStringList lines;
    LossFile::Row row;
    // row(i, ...) follows the index, so the dump is in logical order whatever the physical order
    // is.
    for (size_t i = 0; i < file.rowCount(); ++i) {
        file.row(i, row);
        QStringList f{QString::number(row.header.iteration), QString::number(row.header.date),
                      QString::number(row.header.modelId), QString::number(row.header.eventId)};
        for (qint32 m : row.meta)
            f << QString::number(m);
        // The raw count, not toString, so formatting of money does not affect the comparison.
        for (HNDecimal l : row.loss)
            f << QString::number(l.count());
        lines << f.join(QLatin1Char(','));
    }
    return lines.join(QLatin1Char('\n'));
}

// Builds a row from a header plus (column, value) pairs. Columns not named keep Row's defaults.
LossFile::Row makeRow(LossFile::Header header, std::initializer_list<std::pair<int, qint64>> losses,
                      std::initializer_list<std::pair<int, qint32>> metas = {})
{
    LossFile::Row row;
    row.header = header;
    for (auto [c, v] : losses)
        row.loss[c] = HNDecimal::fromCount(v);
    for (auto [c, v] : metas)
        row.meta[c] = v;
    return row;
}

// Runs op and gives the exception's context and message; empty when it did not throw.
QStringList failure(const std::function<void()> &op)
{
    try {
        op();
    } catch (const HN::Exception &e) {
        // Tests compare both parts, so the context names the function that threw and the message
        // carries the path.
        return {e.context(), e.message()};
    }
    return {};
}

// Sets the binary writer's chunk limit for its lifetime. It sets 0 on destruction, and multiChunk
// shows that a save after that uses DefaultChunkLimit.
class ChunkLimit
{
public:
    explicit ChunkLimit(quint32 bytes) { ZR::LossFileBinary::setChunkLimit(bytes); }
    ~ChunkLimit() { ZR::LossFileBinary::setChunkLimit(0); }
};

// A table with an index: rows arrive out of order, the CSV reader sorts.
const char *const UnorderedCsv = "Iteration,Date,ModelId,EventId,LayerId,Subject,Layer\n"
                                 "3,10,1,7,2,100.00,\n"
                                 "1,20,1,8,0,-2.50,1.00\n"
                                 "2,30,2,9,5,0,\n";

// What the writer must store for UnorderedCsv. Rows keep file order, and index {1, 2, 0} says
// logical row 0 is physical row 1 (iteration 1), then physical 2 (iteration 2), then physical 0
// (iteration 3).
State unorderedState()
{
    State s;
    // The loader derives 10 from a largest iteration of 3, as the csvIterationCount rows show.
    s.iterations = 10;
    s.index = {1, 2, 0};
    s.headers = {{3, 10, 1, 7}, {1, 20, 1, 8}, {2, 30, 2, 9}};
    s.meta[LossFile::LayerId] = {2, 0, 5};
    // 100.00 gives 10000 and -2.50 gives -250. The third row's 0 is a zero tail and is trimmed.
    s.loss[LossFile::Subject] = {10000, -250};
    // Only the second physical row has Layer (1.00 = 100), so the column is two long and the empty
    // third cell is trimmed.
    s.loss[LossFile::Layer] = {0, 100};
    return s;
}

// Rows in key order, with short and absent columns and extreme values.
LossFile orderedTable()
{
    // Rows are appended in key order, so no index is stored. They mix a column set on one row only
    // with extreme qint32 and qint64 values.
    LossFile file(2500);
    file.append(makeRow({1, 1, 1, 1}, {{LossFile::Subject, 5}}, {{LossFile::UserMeta5, -1}}));
    file.append(makeRow({1, 2, 1, 1}, {{LossFile::Subject, 0}}));
    file.append(makeRow({2, -7, 3, std::numeric_limits<qint32>::max()},
                        {{LossFile::UserLoss5, std::numeric_limits<qint64>::min()}, {LossFile::Tax, 1}},
                        {{LossFile::LayerId, std::numeric_limits<qint32>::min()}}));
    // A row with no loss values at all still stays a row; the headers vector keeps all four.
    file.append(makeRow({3, 0, 0, 0}, {}));
    return file;
}

// Expected state of orderedTable. Each column runs up to its last non-zero row. UserLoss5 is {0,
// 0, min} because only the third row sets it, and Subject is {5} because the second row's 0 is a
// tail.
State orderedState()
{
    State s;
    s.iterations = 2500;
    s.headers = {{1, 1, 1, 1}, {1, 2, 1, 1}, {2, -7, 3, std::numeric_limits<qint32>::max()}, {3, 0, 0, 0}};
    s.meta[LossFile::UserMeta5] = {-1};
    // The zeros of the first two rows stay because a non-zero value follows them.
    s.meta[LossFile::LayerId] = {0, 0, std::numeric_limits<qint32>::min()};
    s.loss[LossFile::Subject] = {5};
    s.loss[LossFile::UserLoss5] = {0, 0, std::numeric_limits<qint64>::min()};
    s.loss[LossFile::Tax] = {0, 0, 1};
    return s;
}

// Deterministic rows with values that do not compress away.
LossFile largeTable(size_t rows)
{
    LossFile file(1000);
    // A fixed seed and a 64-bit linear congruential step make each call give the same rows. The
    // top 31 bits are used as the random value.
    quint64 x = 12345;
    auto next = [&x] {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return x >> 33;
    };
    for (size_t i = 0; i < rows; ++i) {
        LossFile::Row row;
        // Iteration i / 300 + 1 and date i % 300 keep keys ascending, so the table is sorted and
        // has no index. Example: i = 301 gives iteration 2, date 1.
        row.header = {qint32(i / 300 + 1), qint32(i % 300), 1, qint32(i)};
        row.meta[LossFile::LayerId] = qint32(next() % 7);
        row.meta[LossFile::RegionId] = qint32(next() % 1000);
        // Subject up to 99,999,999 counts, so consecutive values differ and the blocks stay large
        // after compression.
        row.loss[LossFile::Subject] = HNDecimal::fromCount(qint64(next() % 100000000));
        // Layer counts range from -500 to 499. Some are zero, so multiChunk must trim a possible
        // zero tail.
        row.loss[LossFile::Layer] = HNDecimal::fromCount(qint64(next() % 1000) - 500);
        file.append(row);
    }
    return file;
}


// Loads run on so many threads, with work cut into pieces of so many bytes,
// while this lives.
class Threads
{
public:
    // Sets the worker count and piece size used by loads (and by parallelSave's saves). The
    // destructor writes 0 back to both.
    Threads(unsigned threads, size_t pieceBytes)
    {
        ZR::LossFileThreads::setThreadCount(threads);
        ZR::LossFileThreads::setPieceBytes(pieceBytes);
    }
    ~Threads()
    {
        ZR::LossFileThreads::setThreadCount(0);
        ZR::LossFileThreads::setPieceBytes(0);
    }
};

// All a load shows: its failure, or its rows, count, and private state as
// the binary writer stores it (index, physical order, column lengths).
QString loadOutcome(const QString &path, const QString &saveTo)
{
    // Captures everything a load produces: rows, iteration count, sort flag and the hex of the
    // binary saved from it. Equal outcomes therefore also mean equal index, physical order and
    // column lengths.
    QString text;
    const QStringList error = failure([&] {
        const LossFile table(path);
        // Saving inside the same failure block means a table that loads but cannot be saved also
        // shows up as an error outcome.
        table.save(LossFile::Format::Binary, saveTo);
        text = QStringLiteral("%1 rows, %2 iterations, sorted %3\n%4\n%5")
                   .arg(table.rowCount())
                   .arg(table.iterations())
                   .arg(table.isSorted())
                   .arg(dump(table), QString::fromLatin1(readAll(saveTo).toHex()));
    });
    // The error is joined as "context|message" so it can be compared as one string with a success
    // text.
    return error.isEmpty() ? text : error.join(QLatin1Char('|'));
}

// Rows of random keys and cells, some of them odd, one line each.
QByteArray csvRows(int rows, quint64 seed, bool inOrder)
{
    // Same generator as largeTable. The seed picks the sequence, so each data row always gets the
    // same text.
    quint64 x = seed;
    auto next = [&x] {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return x >> 33;
    };
    QByteArray text;
    for (int i = 0; i < rows; ++i) {
        // In order: iteration 1 + i / 7 and date i % 7 give strictly rising keys, 7 rows per
        // iteration. Otherwise iterations 1 to 50 and dates 0 to 4 are drawn at random, so keys
        // repeat and come out of order.
        const int iteration = inOrder ? 1 + i / 7 : 1 + int(next() % 50);
        // Fills Iteration, Date, ModelId, EventId and RegionId in CsvHeading's order. ModelId is 0
        // to 2, EventId 0 to 8 and RegionId 0 to 3.
        text += QByteArray::number(iteration) + ',' + QByteArray::number(inOrder ? i % 7 : int(next() % 5)) + ','
            + QByteArray::number(int(next() % 3)) + ',' + QByteArray::number(int(next() % 9)) + ','
            + QByteArray::number(int(next() % 4)) + ',';
        // Subject cell is one of: "abc" (1 in 8), a padded exponent (1 in 8), empty (1 in 8), or
        // an amount with two decimals up to 9999.99 (5 in 8). The odd cells load as 0 or as the
        // parsed value.
        switch (next() % 8) {
        case 0:
            text += "abc";
            break;
        case 1:
            text += " 1e3 ";
            break;
        case 2:
            text += "";
            break;
        default:
            text += QByteArray::number(double(next() % 1000000) / 100.0, 'f', 2);
        }
        // Tax is present two times in three, as a negative multiple of 1/8. Otherwise the line
        // stops after Subject.
        if (next() % 3 != 0)
            text += ',' + QByteArray::number(-double(next() % 1000) / 8.0);
        // One line in five ends in CRLF, so a file mixes both line ends.
        text += next() % 5 == 0 ? "\r\n" : "\n";
    }
    return text;
}

// Column order csvRows writes its cells in.
const char *const CsvHeading = "Iteration,Date,ModelId,EventId,RegionId,Subject,Tax\n";

} // namespace

// Lets LossFile::Format be a QTest data column.
Q_DECLARE_METATYPE(LossFile::Format)

class TestLossFileStorage : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function. Replacing m_temp deletes the previous directory, so
    // entryList checks see only files the current test made.
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_dir.setPath(m_temp->path());
    }

    // ---- binary ----

    void emptyFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("empty.hplf"));
        // A table built with 0 iterations and no rows.
        LossFile(0).save(LossFile::Format::Binary, path);
        const QByteArray bytes = readAll(path);
        // 204 = 8 + 8 + 4 + 23 × 8. Every vector is stored as a zero count with no chunks.
        QCOMPARE(bytes.size(), 204);
        QCOMPARE(bytes, encode(Layout()));
        // Big-endian, so the magic's most significant byte comes first.
        QCOMPARE(bytes.left(8).toHex(), QByteArray("00b8487ad3f72392"));
        const LossFile back(path);
        QCOMPARE(back.rowCount(), size_t(0));
        QCOMPARE(back.iterations(), 0);
    }

    // Covers two cases: rows stored out of order with an index, and rows stored in order with
    // trimmed and extreme columns.
    void binaryBytes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("index from an unordered CSV") << QStringLiteral("index");
        QTest::newRow("short, absent and extreme columns") << QStringLiteral("ordered");
    }

    // The writer's bytes are the reference writer's; loading them and saving
    // again keeps index, physical order and iteration count.
    void binaryBytes()
    {
        // Both branches save the table, set the expected state and keep its dump for the round
        // trip.
        QFETCH(QString, kind);
        const QString csv = m_dir.filePath(QStringLiteral("in.csv"));
        const QString first = m_dir.filePath(QStringLiteral("first.hplf"));
        const QString second = m_dir.filePath(QStringLiteral("second.hplf"));
        State state;
        QString rows;
        if (kind == QLatin1String("index")) {
            writeAll(csv, UnorderedCsv);
            // Read from CSV. The table is sorted through an index while the rows keep file order.
            const LossFile table(csv);
            table.save(LossFile::Format::Binary, first);
            state = unorderedState();
            rows = dump(table);
        } else {
            const LossFile table = orderedTable();
            table.save(LossFile::Format::Binary, first);
            state = orderedState();
            rows = dump(table);
        }
        // The writer must match the reference byte for byte at the default chunk limit.
        QCOMPARE(readAll(first), encode(state.layout()));

        const LossFile back(first);
        // A loaded binary table is sorted whether or not it has an index.
        QVERIFY(back.isSorted());
        QCOMPARE(back.iterations(), state.iterations);
        QCOMPARE(dump(back), rows);
        for (int c = 0; c < LossFile::LossColumnCount; ++c)
            QCOMPARE(back.hasColumn(LossFile::LossColumn(c)), !state.loss[c].empty());
        for (int c = 0; c < LossFile::MetaColumnCount; ++c)
            QCOMPARE(back.hasColumn(LossFile::MetaColumn(c)), !state.meta[c].empty());
        back.save(LossFile::Format::Binary, second);
        // Loading and saving again must give the same bytes, so the index and physical order
        // survive the round trip unchanged.
        QCOMPARE(readAll(second), readAll(first));
    }

    void logicalRowsThroughIndex()
    {
        const QString csv = m_dir.filePath(QStringLiteral("in.csv"));
        writeAll(csv, UnorderedCsv);
        const QString path = m_dir.filePath(QStringLiteral("t.hplf"));
        // The loaded table, with index {1, 2, 0}, is saved and read back.
        LossFile(csv).save(LossFile::Format::Binary, path);
        const LossFile back(path);
        QCOMPARE(back.rowCount(), size_t(3));
        // Logical row 0 is physical row 1, so iterations come out 1, 2, 3 although they are stored
        // as 3, 1, 2.
        QCOMPARE(back.header(0).iteration, 1);
        QCOMPARE(back.header(1).iteration, 2);
        QCOMPARE(back.header(2).iteration, 3);
        LossFile::Row row;
        back.row(0, row);
        // Physical row 1 holds -2.50 and 1.00, read through index entry 0.
        QCOMPARE(row.loss[LossFile::Subject].count(), -250);
        QCOMPARE(row.loss[LossFile::Layer].count(), 100);
        back.row(1, row);
        // Logical row 1 is physical row 2, the third CSV row, whose LayerId is 5.
        QCOMPARE(row.meta[LossFile::LayerId], 5);
        QCOMPARE(row.loss[LossFile::Layer].count(), 0); // past the short column's end
    }

    // Hand-made chunking the writer would not produce: headers in chunks of 3 then 1, and
    // UserLoss5 one value per chunk. The reader must rebuild the same rows from any split.
    void readerAcceptsAnyChunking()
    {
        const State state = orderedState();
        Layout layout = state.layout();
        // With 4 headers and 3 per chunk, the two chunks hold 3 and 1 headers.
        layout.vectors[HeadersVector] = vec(state.headers, 3);
        layout.vectors[FirstLossVector + LossFile::UserLoss5] = vec(state.loss[LossFile::UserLoss5], 1);
        const QString path = m_dir.filePath(QStringLiteral("odd.hplf"));
        writeAll(path, encode(layout));
        QCOMPARE(dump(LossFile(path)), dump(orderedTable()));
    }

    // Limits 3 and 40 force tiny chunks on small tables. 64 KB with 120000 rows gives about 30
    // header chunks of 4095 (65535 / 16), enough for several threads to compress them.
    void multiChunk_data()
    {
        QTest::addColumn<quint32>("limit");
        QTest::addColumn<int>("rows");
        // A 3-byte limit is below any element size, so perChunk raises it to one element per
        // chunk.
        QTest::newRow("limit below one element") << quint32(3) << 5;
        QTest::newRow("a few elements a chunk") << quint32(40) << 11;
        QTest::newRow("threads, many chunks") << quint32(64 * 1024) << 120000;
    }

    // Every chunk but a vector's last holds exactly as many elements as fit
    // below the limit, whichever thread compressed it.
    void multiChunk()
    {
        QFETCH(quint32, limit);
        QFETCH(int, rows);
        // The same table is saved at the small limit and, after ChunkLimit ends, at the default.
        const LossFile table = largeTable(size_t(rows));
        const QString path = m_dir.filePath(QStringLiteral("multi.hplf"));
        const QString whole = m_dir.filePath(QStringLiteral("whole.hplf"));
        {
            const ChunkLimit small(limit);
            table.save(LossFile::Format::Binary, path);
        }
        table.save(LossFile::Format::Binary, whole);
        // Loaded from the default-limit file, so both the small-chunk and the default-limit file
        // are read back.
        const LossFile back(whole);

        // Rebuilds the expected state from the rows. largeTable appends in key order, so the index
        // stays empty.
        State state;
        // The table's own count, 1000 from largeTable's constructor.
        state.iterations = table.iterations();
        LossFile::Row row;
        for (size_t i = 0; i < table.rowCount(); ++i) {
            table.row(i, row);
            state.headers.push_back(row.header);
            state.meta[LossFile::LayerId].push_back(row.meta[LossFile::LayerId]);
            state.meta[LossFile::RegionId].push_back(row.meta[LossFile::RegionId]);
            state.loss[LossFile::Subject].push_back(row.loss[LossFile::Subject].count());
            state.loss[LossFile::Layer].push_back(row.loss[LossFile::Layer].count());
        }
        // The growth rule trims a column's zero tail.
        for (auto &c : state.meta)
            while (!c.empty() && c.back() == 0)
                c.pop_back();
        // Loss columns are trimmed the same way. Example: if the last Layer draw is 0, the stored
        // Layer vector ends one row before the headers.
        for (auto &c : state.loss)
            while (!c.empty() && c.back() == 0)
                c.pop_back();

        // Expected bytes for the limit in force during the first save.
        const Layout expected = state.layout(limit);
        // Guards that the chosen limit really splits the headers. 5 rows at limit 3 give 5 chunks,
        // 11 rows at 40 give 6.
        QVERIFY(expected.vectors[HeadersVector].chunks.size() > 1);
        QCOMPARE(readAll(path), encode(expected));
        // After ChunkLimit set 0 again, the writer chunks as at DefaultChunkLimit.
        QCOMPARE(readAll(whole), encode(state.layout()));
        QCOMPARE(dump(LossFile(path)), dump(table));
        QCOMPARE(dump(back), dump(table));
    }

    void twoSavesIdentical()
    {
        // 50000 rows of values that do not compress away, enough to give many chunks at the
        // default limit if it is small.
        const LossFile table = largeTable(50000);
        const QString a = m_dir.filePath(QStringLiteral("a.hplf"));
        const QString b = m_dir.filePath(QStringLiteral("b.hplf"));
        table.save(LossFile::Format::Binary, a);
        table.save(LossFile::Format::Binary, b);
        // Guards against two saves that match only because both are empty or tiny.
        QVERIFY(readAll(a).size() > 1000);
        // The same table saved twice must give the same bytes. Nothing in the output may depend on
        // timing or thread scheduling.
        QCOMPARE(readAll(a), readAll(b));
    }

    void versions_data()
    {
        QTest::addColumn<quint64>("version");
        QTest::addColumn<bool>("loads");
        // Versions 0 and 1 load, and both must give the same rows.
        QTest::newRow("0") << quint64(0) << true;
        QTest::newRow("1") << quint64(1) << true;
        QTest::newRow("2") << quint64(2) << false;
        // A version with only the top bit set must be refused, not read as a negative number.
        QTest::newRow("top bit") << (quint64(1) << 63) << false;
    }

    void versions()
    {
        QFETCH(quint64, version);
        QFETCH(bool, loads);
        Layout layout = orderedState().layout();
        layout.version = version;
        const QString path = m_dir.filePath(QStringLiteral("v.hplf"));
        writeAll(path, encode(layout));
        // The comparison runs inside failure, so a refused version skips it and leaves only the
        // exception.
        const QStringList error = failure([&] { QCOMPARE(dump(LossFile(path)), dump(orderedTable())); });
        if (loads)
            QCOMPARE(error, QStringList());
        else
            QCOMPARE(error, (QStringList{QStringLiteral("LossFile::I::loadBinary()"),
                                         QStringLiteral("Error: LossFile version is too new")}));
    }

    // Each row starts from the valid unordered file and spoils one thing. Cut lengths follow the
    // layout: 20 bytes of file header, then vector 0's 8-byte count up to byte 28, its first
    // chunk's 32-bit length up to 32, then qCompress's 4-byte length.
    void damaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const State state = unorderedState();
        const Layout good = state.layout();
        const QByteArray valid = encode(good);
        auto with = [&](const std::function<void(Layout &)> &change) {
            Layout l = good;
            change(l);
            return encode(l);
        };

        // 21 bytes is the full 20-byte file header plus one byte of the first vector count.
        QTest::newRow("cut after the count") << valid.left(21);
        QTest::newRow("cut inside a vector count") << valid.left(24);
        QTest::newRow("cut inside a chunk length") << valid.left(30);
        // 34 falls inside the 4-byte uncompressed length that qCompress puts at the start of the
        // chunk at byte 32.
        QTest::newRow("cut inside a block length") << valid.left(34);
        QTest::newRow("cut inside a chunk") << valid.left(valid.size() / 2);
        QTest::newRow("cut before the last byte") << valid.left(valid.size() - 1);
        // 2^60 headers × 16 bytes is 2^64, which does not fit in 64 bits. The reader must refuse
        // this count without wrapping it, and the single chunk cannot hold that many.
        QTest::newRow("2^60 elements, one chunk") << with([](Layout &l) { l.vectors[HeadersVector].count = quint64(1) << 60; });
        QTest::newRow("block not whole elements") << with([&](Layout &l) {
            // 47 bytes is not a multiple of the 16-byte header size.
            l.vectors[HeadersVector].chunks = {qCompress(QByteArray(47, 'x'), 4)};
        });
        // A chunk that inflates to zero bytes holds no element.
        QTest::newRow("block of no element") << with([](Layout &l) { l.vectors[HeadersVector].chunks = {qCompress(QByteArray(), 4)}; });
        // QDataStream writes a null QByteArray as length 0xFFFFFFFF with no bytes, unlike an empty
        // chunk.
        QTest::newRow("null chunk") << with([](Layout &l) { l.vectors[HeadersVector].chunks = {QByteArray()}; });
        // Two bytes are fewer than qCompress's own 4-byte length prefix.
        QTest::newRow("chunk shorter than its length field") << with([&](Layout &l) { l.vectors[HeadersVector].chunks = {QByteArray("ab")}; });
        // One chunk of 4 headers while the count says 3.
        QTest::newRow("block beyond the vector count") << with([&](Layout &l) {
            l.vectors[HeadersVector] = vec(std::vector<LossFile::Header>(4), 4);
            l.vectors[HeadersVector].count = 3;
        });
        QTest::newRow("stream that does not inflate") << with([&](Layout &l) {
            QByteArray chunk = l.vectors[HeadersVector].chunks[0];
            // Flips a byte near the start of the compressed stream and its last byte, so zlib
            // fails or the checksum does not match.
            chunk[6] = char(chunk[6] ^ 0x5a);
            chunk[chunk.size() - 1] = char(chunk[chunk.size() - 1] ^ 0x5a);
            l.vectors[HeadersVector].chunks = {chunk};
        });
        QTest::newRow("stream shorter than its block") << with([&](Layout &l) {
            QByteArray chunk = l.vectors[HeadersVector].chunks[0];
            // chunk[3] is the low byte of qCompress's big-endian length. 64 = 4 × 16 claims four
            // headers while the stream inflates to three (48 bytes). The count is raised to 4 so
            // only the inflated size is wrong.
            chunk[3] = char(64); // claims 4 headers, holds 3
            l.vectors[HeadersVector].count = 4;
            l.vectors[HeadersVector].chunks = {chunk};
        });
        QTest::newRow("tiny chunk claims 4 GB") << with([&](Layout &l) {
            // The count alone would allow that much data. Only the tiny chunk's claimed block size
            // is out of line, and it must not be allocated.
            l.vectors[HeadersVector].count = quint64(1) << 40;
            l.vectors[HeadersVector].chunks = {QByteArray::fromHex("fffffff0789c030000000001")};
        });
        // The index must be a permutation of 0 to 2: a repeat (1, 1), a value out of range (3) and
        // a short index (two entries for three headers) are each refused.
        QTest::newRow("index repeats a row") << with([&](Layout &l) { l.vectors[0] = vec(std::vector<quint64>{1, 1, 0}, 10); });
        QTest::newRow("index leaves out a row") << with([&](Layout &l) { l.vectors[0] = vec(std::vector<quint64>{1, 3, 0}, 10); });
        QTest::newRow("index shorter than the headers") << with([&](Layout &l) { l.vectors[0] = vec(std::vector<quint64>{1, 0}, 10); });
        // Vector FirstMetaVector + 3 is meta column 3. Four values exceed the three rows.
        QTest::newRow("meta column longer than the headers") << with([&](Layout &l) {
            l.vectors[FirstMetaVector + 3] = vec(std::vector<qint32>{1, 2, 3, 4}, 10);
        });
        QTest::newRow("loss column longer than the headers") << with([&](Layout &l) {
            // FirstLossVector + 11 is vector 22, the last loss column.
            l.vectors[FirstLossVector + 11] = vec(std::vector<qint64>{1, 2, 3, 4}, 10);
        });
    }

    // Damage gives a clear exception naming the file, never a crash or a
    // huge allocation.
    void damaged()
    {
        QFETCH(QByteArray, bytes);
        const QString path = m_dir.filePath(QStringLiteral("damaged.hplf"));
        writeAll(path, bytes);
        // Only the constructor runs, so the load itself must throw, naming loadBinary.
        const QStringList error = failure([&] { LossFile file(path); });
        QCOMPARE(error.value(0), QStringLiteral("LossFile::I::loadBinary()"));
        // The message text goes into the failure report, so a mismatch shows what was thrown.
        QVERIFY2(error.value(1).contains(QStringLiteral("truncated or corrupt")), qPrintable(error.value(1)));
        QVERIFY2(error.value(1).contains(path), qPrintable(error.value(1)));
    }

    void detection_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("context");
        // Magic alone fails in the constructor's context, while magic plus one more byte goes to
        // the binary loader. Text with no Iteration heading goes to the CSV loader and fails
        // there.
        QTest::newRow("8 bytes of magic") << QByteArray::fromHex("00b8487ad3f72392") << QStringLiteral("LossFile::LossFile()");
        QTest::newRow("magic and one byte") << QByteArray::fromHex("00b8487ad3f7239200") << QStringLiteral("LossFile::I::loadBinary()");
        QTest::newRow("9 bytes of text") << QByteArray("Subject\n1") << QStringLiteral("LossFile::LoadCSV()");
    }

    void detection()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, context);
        const QString path = m_dir.filePath(QStringLiteral("d"));
        writeAll(path, bytes);
        // Only the context is compared, since each case fails for its own reason.
        QCOMPARE(failure([&] { LossFile file(path); }).value(0), context);
        // A missing path fails in detectFormat with the path in the message, before either loader
        // runs.
        QCOMPARE(failure([&] { LossFile file(m_dir.filePath(QStringLiteral("none"))); }),
                 (QStringList{QStringLiteral("LossFile::I::detectFormat()"),
                              QStringLiteral("Error: Loss File does not exist: %0").arg(m_dir.filePath(QStringLiteral("none")))}));
    }

    // ---- saving, both formats ----

    void refusedSaveKeepsFile_data()
    {
        QTest::addColumn<LossFile::Format>("format");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("message");
        // Binary's message has no path, while CSV's has the path where %0 stands.
        QTest::newRow("binary") << LossFile::Format::Binary << QStringLiteral("LossFile::I::saveBinary()")
                                << QStringLiteral("Error: saving unsorted file");
        QTest::newRow("csv") << LossFile::Format::CSV << QStringLiteral("LossFile::I::saveCSV()")
                             << QStringLiteral("Error: saving unsorted file: %0");
    }

    void refusedSaveKeepsFile()
    {
        QFETCH(LossFile::Format, format);
        QFETCH(QString, context);
        QFETCH(QString, message);
        // Iteration 2 is appended before 1, so the table is not sorted and both formats must
        // refuse it.
        LossFile table(10);
        table.append(makeRow({2, 0, 0, 0}, {{LossFile::Subject, 1}}));
        table.append(makeRow({1, 0, 0, 0}, {{LossFile::Subject, 1}}));
        QVERIFY(!table.isSorted());

        const QString existing = m_dir.filePath(QStringLiteral("existing"));
        writeAll(existing, "old contents");
        // The existing file must keep its old bytes after the refusal.
        QCOMPARE(failure([&] { table.save(format, existing); }), (QStringList{context, message.contains(QLatin1String("%0")) ? message.arg(existing) : message}));
        QCOMPARE(readAll(existing), QByteArray("old contents"));

        const QString absent = m_dir.filePath(QStringLiteral("absent"));
        QVERIFY(!failure([&] { table.save(format, absent); }).isEmpty());
        // Refusing must not create the target or leave a temporary file. The directory still holds
        // only "existing".
        QVERIFY(!QFile::exists(absent));
        QCOMPARE(m_dir.entryList(QDir::Files), QStringList{QStringLiteral("existing")});

        const QString nowhere = m_dir.filePath(QStringLiteral("no/such/dir/file"));
        // After clean() the expected error is about opening the file, not about sorting. So
        // clean() makes this table savable, and the open error is reached.
        table.clean();
        QCOMPARE(failure([&] { table.save(format, nowhere); }),
                 (QStringList{context, QStringLiteral("Error: opening file for writing: %0").arg(nowhere)}));
    }

    // A write that fails after the file opened (a full disk, a size limit)
    // is reported and leaves the old file as it was.
    void failedWriteKeepsFile_data()
    {
        QTest::addColumn<LossFile::Format>("format");
        QTest::newRow("binary") << LossFile::Format::Binary;
        QTest::newRow("csv") << LossFile::Format::CSV;
    }

    void failedWriteKeepsFile()
    {
#ifdef Q_OS_UNIX
        QFETCH(LossFile::Format, format);
        // 20000 rows make output far larger than the 4096-byte size limit set below, for either
        // format.
        const LossFile table = largeTable(20000);
        const QString path = m_dir.filePath(QStringLiteral("target"));
        writeAll(path, "old contents");

        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        // SIGXFSZ would otherwise end the process when a write passes RLIMIT_FSIZE. Ignoring it
        // makes the write fail with an error the writer can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 4096;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        const QStringList error = failure([&] { table.save(format, path); });
        // Both limit and handler are put back straight after the save, before any check can return
        // early.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        // The exact tail after the path is not fixed, so only the prefix is checked. The whole
        // error goes into the failure report.
        QVERIFY2(error.value(1).startsWith(QStringLiteral("Error: writing file: ") + path), qPrintable(error.join(' ')));
        QCOMPARE(readAll(path), QByteArray("old contents"));
        // The failed save may leave no temporary file beside the target.
        QCOMPARE(m_dir.entryList(QDir::Files), QStringList{QStringLiteral("target")});
#else
        QSKIP("needs a file size limit");
#endif
    }

    // A small file is only buffered until the save ends; a full disk refuses
    // it there, and the old file must stay.
    void fullDiskKeepsFile_data()
    {
        QTest::addColumn<LossFile::Format>("format");
        QTest::addColumn<int>("rows");
        // A small table and a large one per format, since the two may fail at different points in
        // the save.
        QTest::newRow("binary, small") << LossFile::Format::Binary << 40;
        QTest::newRow("binary, large") << LossFile::Format::Binary << 20000;
        QTest::newRow("csv, small") << LossFile::Format::CSV << 40;
        QTest::newRow("csv, large") << LossFile::Format::CSV << 20000;
    }

    void fullDiskKeepsFile()
    {
        QFETCH(LossFile::Format, format);
        QFETCH(int, rows);
        FullDisk disk;
        // Skipped where the FullDisk helper cannot be set up, reporting its reason.
        if (!disk.ready())
            QSKIP(disk.why());
        const LossFile table = largeTable(size_t(rows));
        const QString path = disk.path(QStringLiteral("target"));
        writeAll(path, "old contents");
        // The target already exists before filling, so the old contents can be checked afterwards.
        QVERIFY(disk.fill(0));

        const QStringList error = failure([&] { table.save(format, path); });
        QVERIFY2(error.value(1).startsWith(QStringLiteral("Error: writing file: ") + path), qPrintable(error.join(' ')));
        QCOMPARE(readAll(path), QByteArray("old contents"));
        // Checks the FullDisk directory, not m_dir. Only the target may be there after the
        // failure.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList{QStringLiteral("target")});

        QVERIFY(disk.release());
        // Once disk.release() succeeds, the same save must work and load back with every row.
        table.save(format, path);
        QCOMPARE(LossFile(path).rowCount(), size_t(rows));
    }

    // ---- CSV ----

    void csvCells_data()
    {
        // Money goes in Subject and integers in Date. Expected values are counts of hundredths for
        // Subject and plain integers for Date.
        QTest::addColumn<QString>("column");
        QTest::addColumn<QByteArray>("cell");
        QTest::addColumn<qint64>("value");
        const QString s = QStringLiteral("Subject");
        const QString d = QStringLiteral("Date");
        // Rounds to hundredths with halves away from zero: 12.345 gives 1235, -0.005 gives -1,
        // -0.004 gives 0.
        QTest::newRow("12.345") << s << QByteArray("12.345") << qint64(1235);
        QTest::newRow("-0.005") << s << QByteArray("-0.005") << qint64(-1);
        QTest::newRow("-0.004") << s << QByteArray("-0.004") << qint64(0);
        QTest::newRow("+5") << s << QByteArray("+5") << qint64(500);
        // Exponents are accepted for money: 1e3 is 1000.00, i.e. 100000.
        QTest::newRow("1e3") << s << QByteArray("1e3") << qint64(100000);
        QTest::newRow(".5") << s << QByteArray(".5") << qint64(50);
        QTest::newRow("padded") << s << QByteArray(" \t7.5 ") << qint64(750);
        QTest::newRow("no-break space") << s << QByteArray("\xC2\xA0" "7.5") << qint64(750);
        // The comma ends the cell. "1" becomes Subject (100) and "234.50" falls into a column with
        // no heading.
        QTest::newRow("1,234.50 splits") << s << QByteArray("1,234.50") << qint64(100);
        // Non-finite, out-of-range or malformed money loads as 0 rather than failing the load.
        QTest::newRow("inf") << s << QByteArray("inf") << qint64(0);
        QTest::newRow("nan") << s << QByteArray("nan") << qint64(0);
        QTest::newRow("1e400") << s << QByteArray("1e400") << qint64(0);
        QTest::newRow("abc") << s << QByteArray("abc") << qint64(0);
        QTest::newRow("+-5") << s << QByteArray("+-5") << qint64(0);
        QTest::newRow("5x") << s << QByteArray("5x") << qint64(0);
        QTest::newRow("empty money") << s << QByteArray("") << qint64(0);
        QTest::newRow("int +5") << d << QByteArray("+5") << qint64(5);
        QTest::newRow("int padded") << d << QByteArray(" -12 ") << qint64(-12);
        QTest::newRow("int max") << d << QByteArray("2147483647") << qint64(2147483647);
        QTest::newRow("int min") << d << QByteArray("-2147483648") << qint64(-2147483647 - 1);
        // Integers must fit qint32 and have no fraction or exponent, or the cell loads as 0.
        QTest::newRow("int above") << d << QByteArray("2147483648") << qint64(0);
        QTest::newRow("int below") << d << QByteArray("-2147483649") << qint64(0);
        QTest::newRow("int huge") << d << QByteArray("99999999999999999999999") << qint64(0);
        QTest::newRow("int 5.0") << d << QByteArray("5.0") << qint64(0);
        QTest::newRow("int 1e3") << d << QByteArray("1e3") << qint64(0);
        QTest::newRow("int sign only") << d << QByteArray("-") << qint64(0);
        QTest::newRow("int abc") << d << QByteArray("abc") << qint64(0);
    }

    void csvCells()
    {
        QFETCH(QString, column);
        QFETCH(QByteArray, cell);
        QFETCH(qint64, value);
        const QString path = m_dir.filePath(QStringLiteral("cells.csv"));
        writeAll(path, "Iteration," + column.toUtf8() + "\n1," + cell + "\n");
        const LossFile file(path);
        QCOMPARE(file.rowCount(), size_t(1));
        LossFile::Row row;
        file.row(0, row);
        // Date is read from the header and Subject as a raw count.
        QCOMPARE(column == QLatin1String("Date") ? qint64(row.header.date) : row.loss[LossFile::Subject].count(), value);
    }

    void csvLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("rows"); // dump of the rows, or "error"
        const QString error = QStringLiteral("error");
        // Builds the expected dump of one row with only iteration, date and Subject set, so each
        // data row states its result as three numbers.
        auto r = [](qint32 it, qint32 date, qint64 subject) {
            LossFile f(0);
            f.append(makeRow({it, date, 0, 0}, {{LossFile::Subject, subject}}));
            return dump(f);
        };
        QTest::newRow("BOM and CRLF") << QByteArray("\xEF\xBB\xBFIteration,Date,Subject\r\n1,2,3.00\r\n") << r(1, 2, 300);
        // Headings are trimmed of spaces and tabs before matching.
        QTest::newRow("padded headings") << QByteArray(" Iteration , Date,\tSubject \n1,2,3\n") << r(1, 2, 300);
        QTest::newRow("no final line end") << QByteArray("Iteration,Date,Subject\n1,2,3") << r(1, 2, 300);
        // Missing trailing cells load as 0 rather than failing.
        QTest::newRow("short line") << QByteArray("Iteration,Date,Subject\n1,2\n") << r(1, 2, 0);
        QTest::newRow("shorter line") << QByteArray("Iteration,Date,Subject\n1\n") << r(1, 0, 0);
        QTest::newRow("columns in any order") << QByteArray("Subject,X,Date,Iteration\n3,,2,1\n") << r(1, 2, 300);
        // Cells beyond the last heading are ignored.
        QTest::newRow("long line") << QByteArray("Iteration,Date\n1,2,3,4,5\n") << r(1, 2, 0);
        QTest::newRow("name twice: last wins") << QByteArray("Iteration,Date,Date\n1,2,3\n") << r(1, 3, 0);
        QTest::newRow("unknown heading skipped") << QByteArray("Comment,Iteration,Subject\nx,1,2\n") << r(1, 0, 200);
        // A heading with no rows gives an empty table, whose dump is the empty string.
        QTest::newRow("only the heading") << QByteArray("Iteration,Subject\n") << QString();
        QTest::newRow("only the heading, no line end") << QByteArray("Iteration,Subject") << QString();
        // A blank line is read as a row with an empty Iteration cell, which fails the load even at
        // the very end.
        QTest::newRow("trailing blank line") << QByteArray("Iteration,Subject\n1,2\n\n") << error;
        QTest::newRow("trailing blank CRLF line") << QByteArray("Iteration,Subject\r\n1,2\r\n\r\n") << error;
        QTest::newRow("blank line after heading") << QByteArray("Iteration,Subject\n\n1,2\n") << error;
        // Headings are case-sensitive. "iteration" leaves no Iteration column and fails, while
        // "subject" is only an unknown heading and is skipped.
        QTest::newRow("lower-case iteration") << QByteArray("iteration,Subject\n1,2\n") << error;
        QTest::newRow("lower-case subject") << QByteArray("Iteration,subject\n1,2\n") << r(1, 0, 0);
        QTest::newRow("no Iteration column") << QByteArray("Date,Subject\n1,2\n") << error;
        QTest::newRow("empty iteration cell") << QByteArray("Iteration,Subject\n,2\n") << error;
        QTest::newRow("iteration not a number") << QByteArray("Iteration,Subject\n1.0,2\n") << error;
        // Iteration 0 is refused just as an empty or fractional Iteration cell is.
        QTest::newRow("iteration 0") << QByteArray("Iteration,Subject\n0,2\n") << error;
        // Empty Date, ModelId and EventId cells load as 0.
        QTest::newRow("3,,,,12.345") << QByteArray("Iteration,Date,ModelId,EventId,Subject\n3,,,,12.345\n") << r(3, 0, 1235);
    }

    void csvLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, rows);
        const QString path = m_dir.filePath(QStringLiteral("lines.csv"));
        writeAll(path, text);
        QString got;
        const QStringList error = failure([&] { got = dump(LossFile(path)); });
        if (rows == QLatin1String("error")) {
            // Every refused case reports the same context and a message ending in the path.
            QCOMPARE(error, (QStringList{QStringLiteral("LossFile::LoadCSV()"),
                                         QStringLiteral("Error: missing Iteration in file: ") + path}));
        } else {
            QCOMPARE(error, QStringList());
            QCOMPARE(got, rows);
        }
    }

    void csvColumnMap()
    {
        const QString path = m_dir.filePath(QStringLiteral("map.csv"));
        // " Loss" is trimmed before the map is applied, so it matches the key "Loss".
        writeAll(path, "Iter, Loss\n4,1.5\n");
        // Maps a file heading to a column name. Unmapped headings still match by their own names.
        const std::map<QString, QString> map{{QStringLiteral("Loss"), QStringLiteral("Subject")},
                                             {QStringLiteral("Iter"), QStringLiteral("Iteration")}};
        const LossFile file(path, map);
        QCOMPARE(file.rowCount(), size_t(1));
        LossFile::Row row;
        file.row(0, row);
        QCOMPARE(row.header.iteration, 4);
        // 1.5 is 150 hundredths.
        QCOMPARE(row.loss[LossFile::Subject].count(), 150);
    }

    void csvOrderAndColumns()
    {
        const QString path = m_dir.filePath(QStringLiteral("order.csv"));
        // Out of order, with a repeated row and a row with all losses 0. The rows sort by key,
        // while Layer and LayerId hold only zeros.
        writeAll(path, "Iteration,Subject,Layer,LayerId\n1,1,0,0\n3,0,0,0\n2,2,0,0\n2,2,0,0\n");
        const LossFile file(path);
        QVERIFY(file.isSorted());
        // Sorting neither drops nor merges rows: the duplicate and the zero-loss row stay.
        QCOMPARE(file.rowCount(), size_t(4)); // equal keys and rows without loss stay
        QCOMPARE(file.header(0).iteration, 1);
        QCOMPARE(file.header(1).iteration, 2);
        QCOMPARE(file.header(2).iteration, 2);
        QCOMPARE(file.header(3).iteration, 3);
        QVERIFY(file.hasColumn(LossFile::Subject));
        QVERIFY(!file.hasColumn(LossFile::Layer));
        // All-zero columns trim to nothing, so they are absent and left out of the saved CSV.
        QVERIFY(!file.hasColumn(LossFile::LayerId));
        const QString out = m_dir.filePath(QStringLiteral("order-out.csv"));
        file.save(LossFile::Format::CSV, out);
        // Date, ModelId and EventId are always written. Money always has two decimals, so 0 is
        // written as 0.00.
        QCOMPARE(readAll(out), QByteArray("Iteration,Date,ModelId,EventId,Subject\n"
                                          "1,0,0,0,1.00\n2,0,0,0,2.00\n2,0,0,0,2.00\n3,0,0,0,0.00\n"));
    }

    void csvIterationCount_data()
    {
        QTest::addColumn<QByteArray>("iterations");
        QTest::addColumn<qint32>("count");
        // For positive input the rows agree with rounding the largest iteration up to two
        // significant digits, with at least 10. For example 123 gives 130, 9876 gives 9900 and
        // 99999 gives 100000.
        QTest::newRow("1") << QByteArray("1") << 10;
        QTest::newRow("7") << QByteArray("7") << 10;
        QTest::newRow("3") << QByteArray("3") << 10;
        QTest::newRow("10") << QByteArray("10") << 10;
        QTest::newRow("50") << QByteArray("50") << 50;
        QTest::newRow("99") << QByteArray("99") << 100;
        QTest::newRow("123") << QByteArray("123") << 130;
        QTest::newRow("9876") << QByteArray("9876") << 9900;
        QTest::newRow("10000") << QByteArray("10000") << 10000;
        QTest::newRow("99999") << QByteArray("99999") << 100000;
        // The largest iteration counts, not the last one.
        QTest::newRow("250 then 3") << QByteArray("250\n3") << 250;
        QTest::newRow("int max, clamped") << QByteArray("2147483647") << std::numeric_limits<qint32>::max();
        // 2100000001 would round up to 2200000000, beyond qint32's maximum, so it is clamped.
        // 2100000000 already has two significant digits and stays.
        QTest::newRow("2100000001") << QByteArray("2100000001") << std::numeric_limits<qint32>::max();
        QTest::newRow("2100000000") << QByteArray("2100000000") << 2100000000;
        // Negative iterations load, and their counts are fixed by these rows.
        QTest::newRow("-5") << QByteArray("-5") << 0;
        QTest::newRow("-15") << QByteArray("-15") << -10;
        QTest::newRow("int min") << QByteArray("-2147483648") << -2147483640;
    }

    void csvIterationCount()
    {
        QFETCH(QByteArray, iterations);
        QFETCH(qint32, count);
        const QString path = m_dir.filePath(QStringLiteral("count.csv"));
        writeAll(path, "Iteration\n" + iterations + "\n");
        QCOMPARE(LossFile(path).iterations(), count);
    }

    void csvWrite()
    {
        LossFile file(10);
        // 123450 hundredths is written as 1234.50.
        file.append(makeRow({1, 730, 5, 77}, {{LossFile::Subject, 123450}}));
        const QString path = m_dir.filePath(QStringLiteral("w.csv"));
        file.save(LossFile::Format::CSV, path);
        QCOMPARE(readAll(path), QByteArray("Iteration,Date,ModelId,EventId,Subject\n1,730,5,77,1234.50\n"));

        const QString empty = m_dir.filePath(QStringLiteral("empty.csv"));
        LossFile(0).save(LossFile::Format::CSV, empty);
        // An empty table writes only the four header headings, and that file reads back as 0 rows
        // and 0 iterations.
        QCOMPARE(readAll(empty), QByteArray("Iteration,Date,ModelId,EventId\n"));
        const LossFile back(empty);
        QCOMPARE(back.rowCount(), size_t(0));
        QCOMPARE(back.iterations(), 0);
    }

    // Money written as HNDecimal::toString() writes it, integers in full,
    // columns in enum order, short columns padded; read back to the same rows.
    void csvWriteValues()
    {
        // Includes the qint64 extremes, whose text must come out the same as HNDecimal::toString
        // gives.
        const std::vector<qint64> amounts{0, 1, -1, 5, -5, 99, 100, -100, 123456789, std::numeric_limits<qint64>::max(),
                                          std::numeric_limits<qint64>::min()};
        LossFile file(10);
        QByteArray expected("Iteration,Date,ModelId,EventId,LayerId,UserMeta5,Subject,UserLoss5\n");
        for (size_t i = 0; i < amounts.size(); ++i) {
            // Row 1 carries qint32's minimum in UserMeta5. Every other row carries its own number
            // there.
            const qint32 meta = i == 1 ? std::numeric_limits<qint32>::min() : qint32(i);
            // Subject and LayerId are non-zero only on row 0, so their stored columns are one long
            // and the CSV pads the rest with 0.00 and 0.
            file.append(makeRow({qint32(i + 1), -qint32(i), std::numeric_limits<qint32>::max(), 0},
                                {{LossFile::UserLoss5, amounts[i]}, {LossFile::Subject, i == 0 ? 7 : 0}},
                                {{LossFile::UserMeta5, meta}, {LossFile::LayerId, i == 0 ? 3 : 0}}));
            // The heading puts LayerId before UserMeta5 and Subject before UserLoss5, the enum
            // order, not the order of the makeRow calls.
            expected += QStringLiteral("%1,%2,2147483647,0,%3,%4,%5,%6\n")
                            .arg(i + 1)
                            .arg(-qint32(i))
                            .arg(i == 0 ? 3 : 0)
                            .arg(meta)
                            .arg(i == 0 ? QStringLiteral("0.07") : QStringLiteral("0.00"))
                            .arg(HNDecimal::fromCount(amounts[i]).toString())
                            .toUtf8();
        }
        const QString path = m_dir.filePath(QStringLiteral("values.csv"));
        file.save(LossFile::Format::CSV, path);
        QCOMPARE(readAll(path), expected);
    }

    // CSV in, binary in between, CSV out: the same text.
    void csvThroughBinary()
    {
        const QString csv = m_dir.filePath(QStringLiteral("in.csv"));
        writeAll(csv, UnorderedCsv);
        const QString first = m_dir.filePath(QStringLiteral("first.csv"));
        const QString bin = m_dir.filePath(QStringLiteral("mid.hplf"));
        const QString second = m_dir.filePath(QStringLiteral("second.csv"));
        const LossFile in(csv);
        // The first CSV is written straight from the unsorted CSV load. The second goes through
        // the binary file and its index.
        in.save(LossFile::Format::CSV, first);
        in.save(LossFile::Format::Binary, bin);
        LossFile(bin).save(LossFile::Format::CSV, second);
        QCOMPARE(readAll(second), readAll(first));
        // Rows come out in logical order with short columns padded, e.g. the third row's missing
        // Layer is written as 0.00.
        QCOMPARE(readAll(first), QByteArray("Iteration,Date,ModelId,EventId,LayerId,Subject,Layer\n"
                                            "1,20,1,8,0,-2.50,1.00\n2,30,2,9,5,0.00,0.00\n3,10,1,7,2,100.00,0.00\n"));
    }

    // ---- parallel loads ----

    void parallelCsv_data()
    {
        QTest::addColumn<QByteArray>("text");
        const QByteArray heading(CsvHeading);
        // 400 in-order rows shared by several cases below.
        const QByteArray rows = csvRows(400, 7, true);
        QTest::newRow("tiny") << QByteArray("Iteration,Subject\n1,2\n");
        QTest::newRow("heading only") << QByteArray("Iteration,Subject,Layer,Tax");
        QTest::newRow("one line, no line end") << QByteArray("Iteration,Subject\n3,4.5");
        // Lines of several hundred bytes, so with 1- to 100-byte pieces many pieces begin and end
        // inside one line.
        QTest::newRow("lines longer than a range")
            << heading + "1,2,3,4,5,6.25" + QByteArray(300, ' ') + ",7\n2,1,1,1,1,1\n" + QByteArray(200, ' ') + "3,0,0,0,0,1\n";
        // Rows are first reduced to LF and then all turned to CRLF, so no line ends in CR CR LF.
        QTest::newRow("CRLF") << QByteArray(heading).replace("\n", "\r\n") + QByteArray(rows).replace("\r\n", "\n").replace("\n", "\r\n");
        QTest::newRow("BOM") << "\xEF\xBB\xBF" + heading + rows;
        QTest::newRow("in order") << heading + rows;
        QTest::newRow("out of order") << heading + csvRows(500, 11, false);
        // One out-of-order row after 400 sorted ones forces an index at the very end.
        QTest::newRow("one row out of order at the end") << heading + rows + "1,0,0,0,0,1\n";
        // Equal keys with different RegionId and Subject. The outcome includes physical order and
        // index, so ties must resolve the same on every thread count.
        QTest::newRow("equal keys, other meta") << heading + "1,1,1,1,5,1\n1,1,1,1,4,1\n1,1,1,1,4,2\n";
        // Tax is set only on the first row, so every split must trim the same zero tail.
        QTest::newRow("zero tails trimmed") << heading + "1,1,1,1,5,1,2\n2,1,1,1,0,0,0\n2,2,1,1,0,0\n";
        // Iteration cells that fail, on either side of many range ends.
        QByteArray late = heading + rows;
        // A newline two-thirds in leaves a line whose Iteration cell fails, far from the start.
        late.insert(late.size() * 2 / 3, "\n");
        QTest::newRow("blank line late") << late;
        QTest::newRow("blank line at the end") << heading + rows + "\n";
        QByteArray early = heading + rows;
        // Adds a line with an empty Iteration cell after the first newline at or past byte 200,
        // and later a second bad line. The outcome must be the same error whichever piece a thread
        // reaches first.
        early.insert(early.indexOf('\n', 200) + 1, ",1,1,1,1,1\n");
        QTest::newRow("iteration missing early, blank line late") << early.insert(early.size() * 3 / 4, "\n");
        QByteArray damaged = heading + rows;
        damaged.insert(damaged.indexOf('\n', damaged.size() / 2) + 1, "x1,2,3,4,5,6\n");
        QTest::newRow("damaged iteration cell mid-file") << damaged;
        QByteArray cell = heading + rows;
        // A malformed money cell and an extra cell do not fail the load; the bad value loads as 0.
        cell.insert(cell.indexOf('\n', cell.size() / 2) + 1, "9,2,3,4,5,6.2.5,x\n");
        QTest::newRow("damaged loss cell mid-file") << cell;
    }

    // A load on one thread and on several, with ranges from one byte up,
    // gives the same table or the same failure.
    void parallelCsv()
    {
        // The single-thread result is the reference. Six threads with pieces of 1, 7 and 100 bytes
        // must match it exactly, whether it is a table or an error.
        QFETCH(QByteArray, text);
        const QString path = m_dir.filePath(QStringLiteral("p.csv"));
        const QString saved = m_dir.filePath(QStringLiteral("p.hplf"));
        writeAll(path, text);
        QString single;
        {
            const Threads one(1, 0);
            single = loadOutcome(path, saved);
        }
        // Even the heading-only case gives a non-empty outcome, so an empty one can only mean
        // loadOutcome did nothing.
        QVERIFY(!single.isEmpty());
        for (size_t piece : {size_t(1), size_t(7), size_t(100)}) {
            const Threads many(6, piece);
            QCOMPARE(loadOutcome(path, saved), single);
        }
    }

    void parallelBinary_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure"); // part of the message, empty for none

        // Many chunks a vector: 100 headers or 200 loss values each, the
        // last ones holding 50 (800 and 400 bytes).
        State state;
        // Only the file's stored count, not largeTable's 1000.
        state.iterations = 100;
        const LossFile table = largeTable(1050);
        LossFile::Row row;
        for (size_t i = 0; i < table.rowCount(); ++i) {
            table.row(i, row);
            state.headers.push_back(row.header);
            // LayerId is not copied, so that vector stays empty. Zero tails are not trimmed here;
            // these bytes are only loaded.
            state.meta[LossFile::RegionId].push_back(row.meta[LossFile::RegionId]);
            state.loss[LossFile::Subject].push_back(row.loss[LossFile::Subject].count());
            state.loss[LossFile::Layer].push_back(row.loss[LossFile::Layer].count());
        }
        // 1601 gives 1600 / 16 = 100 headers and 1600 / 8 = 200 loss values per chunk. 1050 rows
        // give ten header chunks of 100 plus one of 50, and five loss chunks of 200 plus one of 50
        // (400 bytes).
        Layout layout = state.layout(1601);
        const QByteArray good = encode(layout);
        // The last chunk of the Layer column ends 10 counts of 0 before the end.
        const qsizetype lateChunkEnd = good.size() - 10 * 8;
        // Flips a byte in the middle and the last byte so the stream fails to inflate to its
        // stated size.
        auto spoil = [](QByteArray chunk) {
            chunk[chunk.size() / 2] = char(chunk[chunk.size() / 2] ^ 0x5a);
            chunk[chunk.size() - 1] = char(chunk[chunk.size() - 1] ^ 0x5a);
            return chunk;
        };
        Layout early = layout;
        // Headers chunk 1 holds 100 × 16 = 1600 bytes.
        early.vectors[HeadersVector].chunks[1] = spoil(early.vectors[HeadersVector].chunks[1]);
        Layout late = layout;
        auto &lateChunks = late.vectors[FirstLossVector + LossFile::Layer].chunks;
        // Layer's last chunk holds the 50 remaining values, 400 bytes.
        lateChunks.last() = spoil(lateChunks.last());
        Layout both = late;
        both.vectors[HeadersVector].chunks[1] = early.vectors[HeadersVector].chunks[1];

        QTest::newRow("many chunks") << good << QString();
        QTest::newRow("truncated chunk in a late column") << good.left(lateChunkEnd - 20) << QStringLiteral("runs past the end");
        QTest::newRow("bad stream in a late column") << encode(late) << QStringLiteral("uncompress to its 400 bytes");
        // The truncation lies later in the file than the bad header chunk. The reported error must
        // be the earlier one, 1600 bytes, on any thread count.
        QTest::newRow("bad early stream, truncated late")
            << encode(early).left(lateChunkEnd - 20) << QStringLiteral("uncompress to its 1600 bytes");
        QTest::newRow("bad early and late streams") << encode(both) << QStringLiteral("uncompress to its 1600 bytes");
        // Blocks far larger than their streams load one chunk after another.
        State flat;
        flat.iterations = 10;
        // 20000 equal headers at limit 64001 make 4000 headers per chunk, five chunks.
        flat.headers.assign(20000, LossFile::Header{1, 2, 3, 4});
        // Subject at 8000 per chunk splits into 8000, 8000 and 4000, so the last block is 4000 × 8
        // = 32000 bytes.
        flat.loss[LossFile::Subject].assign(20000, 5);
        Layout flatLayout = flat.layout(64001);
        QTest::newRow("highly compressible") << encode(flatLayout) << QString();
        auto &flatChunks = flatLayout.vectors[FirstLossVector + LossFile::Subject].chunks;
        flatChunks.last() = spoil(flatChunks.last());
        QTest::newRow("highly compressible, bad late stream") << encode(flatLayout) << QStringLiteral("uncompress to its 32000 bytes");
        // One chunk a column, inflated a slice at a time from streams of
        // more than one read each.
        {
            // Only the bytes are kept as data, so the file lives in its own directory, removed at
            // the end of this block.
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("large.hplf"));
            largeTable(100000).save(LossFile::Format::Binary, path);
            const QByteArray large = readAll(path);
            QTest::newRow("large chunks") << large << QString();
            QTest::newRow("large chunks, cut") << large.left(large.size() - 1000) << QStringLiteral("runs past the end");
        }
        // 1050 index entries, 64 per chunk, with entry 500 set to 1050. That value is out of range
        // and leaves row 500 unused, and every thread count must report it the same way.
        QTest::newRow("index out of range after the columns") << [&] {
            Layout l = layout;
            std::vector<quint64> index(1050);
            for (size_t i = 0; i < index.size(); ++i)
                index[i] = i == 500 ? 1050 : i;
            l.vectors[0] = vec(index, 64);
            return encode(l);
        }() << QStringLiteral("out of range or twice");
    }

    void parallelBinary()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        const QString path = m_dir.filePath(QStringLiteral("p.hplf"));
        const QString saved = m_dir.filePath(QStringLiteral("back.hplf"));
        writeAll(path, bytes);
        QString single;
        {
            const Threads one(1, 0);
            single = loadOutcome(path, saved);
        }
        // The failure text is only part of a message, while the whole outcome is compared across
        // thread counts below.
        if (failure.isEmpty())
            QVERIFY2(!single.contains(QLatin1String("Error")), qPrintable(single.left(200)));
        else
            QVERIFY2(single.contains(failure), qPrintable(single));
        // Pieces of 1 byte and 5000 bytes, both against the single-thread outcome.
        for (size_t piece : {size_t(1), size_t(5000)}) {
            const Threads many(6, piece);
            QCOMPARE(loadOutcome(path, saved), single);
        }
    }

    // The save's bytes do not depend on the number of threads either.
    void parallelSave()
    {
        const LossFile table = largeTable(30000);
        const QString one = m_dir.filePath(QStringLiteral("one.hplf"));
        const QString many = m_dir.filePath(QStringLiteral("many.hplf"));
        // A 4096-byte limit gives many chunks to share out. It stays in force across both saves.
        const ChunkLimit small(4096);
        {
            const Threads t(1, 0);
            table.save(LossFile::Format::Binary, one);
        }
        {
            // Eight threads with 1-byte pieces must write the same bytes as one thread.
            const Threads t(8, 1);
            table.save(LossFile::Format::Binary, many);
        }
        QCOMPARE(readAll(many), readAll(one));
    }

    // The fuzz targets start from these; they land in the build tree.
    void fuzzSeeds()
    {
        // VORNICK_BINARY_DIR comes from the build, so the seed files land beside the fuzz targets,
        // not in the temporary directory.
        const QString root = QStringLiteral(VORNICK_BINARY_DIR "/fuzz/corpus/");
        const QString binary = root + QStringLiteral("lossfile_binary_fuzz");
        const QString csv = root + QStringLiteral("lossfile_csv_fuzz");
        QVERIFY(QDir().mkpath(binary));
        QVERIFY(QDir().mkpath(csv));

        const QString in = m_dir.filePath(QStringLiteral("in.csv"));
        writeAll(in, UnorderedCsv);
        // Seeds cover an empty table, an index, trimmed and extreme columns, small chunks and
        // version 0.
        LossFile(0).save(LossFile::Format::Binary, binary + QStringLiteral("/empty"));
        LossFile(in).save(LossFile::Format::Binary, binary + QStringLiteral("/index"));
        orderedTable().save(LossFile::Format::Binary, binary + QStringLiteral("/columns"));
        {
            const ChunkLimit small(40);
            orderedTable().save(LossFile::Format::Binary, binary + QStringLiteral("/chunks"));
        }
        Layout v0 = orderedState().layout();
        v0.version = 0;
        writeAll(binary + QStringLiteral("/version0"), encode(v0));

        writeAll(csv + QStringLiteral("/unordered"), UnorderedCsv);
        // A CSV seed with a BOM, a padded heading, CRLF ends, an exponent, a half-hundredth, empty
        // header cells and a bad money cell.
        writeAll(csv + QStringLiteral("/bom-crlf"), "\xEF\xBB\xBF Iteration ,Date,ModelId,EventId,UserMeta5,Subject,UserLoss5\r\n"
                                                     "2,1,1,1,-3,1e3,-0.005\r\n1,,,,+5,abc\r\n");
        orderedTable().save(LossFile::Format::CSV, csv + QStringLiteral("/columns"));
        // Confirms the save under ChunkLimit(40) reached the corpus directory.
        QVERIFY(QFile::exists(binary + QStringLiteral("/chunks")));
    }

private:
    // Held by pointer so init can replace the directory for each test.
    std::unique_ptr<QTemporaryDir> m_temp;
    QDir m_dir;
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestLossFileStorage)
#include "tst_lossfilestorage.moc"
