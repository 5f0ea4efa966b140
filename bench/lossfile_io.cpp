// Loss-file storage speed: binary and CSV save and load of a deterministic
// 10 M-row table (4 meta, 7 loss columns), beside bare zlib level 4 on the
// same column bytes, a plain read of each file and the same loads on one
// thread, all in one run; with the memory each load takes at its peak.
//   bench_lossfile_io [rows] [directory]
#include "loss/lossfile.h"
#include "loss/lossfileworkers_p.h"

#include "framework/core/hnexception.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using ZR::LossFile;

namespace {

// Same order as the columns that columnBytes emits after the header: 4 meta columns, then 7 loss
// columns.
constexpr int MetaColumns[] = {LossFile::LayerId, LossFile::ProgramId, LossFile::RegionId, LossFile::BusinessId};
constexpr int LossColumns[] = {LossFile::Subject, LossFile::Layer,   LossFile::RIP,  LossFile::Brokerage,
                               LossFile::Tax,     LossFile::Premium, LossFile::Bonus};

// The lambda form lets a whole load, including the destruction of its table, fall inside the timed
// span.
double seconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Both rates divide by the same seconds; bytes is whatever size the caller chooses to report
// against.
void line(const char *what, double s, size_t rows, qint64 bytes, const char *note = "")
{
    std::printf("%-22s %8.3f s %9.2f M rows/s %9.1f MB/s  %s\n", what, s, double(rows) / s / 1e6,
                double(bytes) / s / 1e6, note);
}

// Resident bytes now and at their peak since the last reset (Linux only).
qint64 statusBytes(const char *field)
{
    // Lines look like "VmRSS:   1234 kB". The first token after the field name is taken as kB and
    // multiplied by 1024. Returns -1 if the file cannot be opened or the field is absent.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &l : status.readAll().split('\n'))
        if (l.startsWith(field))
            return l.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // Writing "5" to clear_refs resets the process's peak resident size (VmHWM) on Linux.
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Result of load: the fastest time and the highest peak over all runs.
struct Load
{
    double seconds = 0;
    // Memory the load took at its peak, beyond what was resident before; -1 unknown.
    qint64 peak = -1;
};

// Best of runs loads of path on the given number of threads.
Load load(const QString &path, size_t rows, unsigned threads, int runs)
{
    // The count is set to 0 again afterwards, the value main passes for its all-thread loads.
    ZR::LossFileThreads::setThreadCount(threads);
    // The first run always replaces 1e300. The peak keeps the maximum, and stays -1 only if no run
    // could measure it.
    Load best{1e300, -1};
    for (int run = 0; run < runs; ++run) {
        // Read before the reset, so the peak is measured beyond what was resident before the load.
        const qint64 before = statusBytes("VmRSS:");
        const bool peakKnown = resetPeak();
        const double s = seconds([&] {
            // Built and destroyed inside the timed lambda. A wrong row count throws, and main
            // catches the exception.
            const LossFile back(path);
            if (back.rowCount() != rows)
                throw HN::Exception(QStringLiteral("bench"), QStringLiteral("row count differs"));
        });
        // -1 when the reset failed or VmRSS could not be read.
        const qint64 peak = peakKnown && before >= 0 ? statusBytes("VmHWM:") - before : -1;
        best.seconds = std::min(best.seconds, s);
        best.peak = std::max(best.peak, peak);
    }
    ZR::LossFileThreads::setThreadCount(0);
    return best;
}

void memoryLine(const char *what, const Load &l, qint64 columnBytes, qint64 fileBytes)
{
    // At 10 M rows the column bytes are 10 M × 88 = 880 MB, so the limit is 1056 MB plus the file
    // size, and the printed ratio is peak divided by that.
    const double limit = 1.2 * double(columnBytes) + double(fileBytes);
    if (l.peak < 0)
        std::printf("%-22s peak memory unknown\n", what);
    else
        std::printf("%-22s peak %8.1f MB = %.2fx (column bytes x 1.2 + file bytes = %.1f MB; goal <= 1.00x)\n", what,
                    double(l.peak) / 1e6, double(l.peak) / limit, limit / 1e6);
}

LossFile makeTable(size_t rows)
{
    LossFile file(10000);
    quint64 x = 0x9E3779B97F4A7C15ULL;
    auto next = [&x] {
        // A 64-bit linear congruential step with a fixed start, so every run builds the same
        // table. Each value is the top 31 bits.
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return x >> 33;
    };
    LossFile::Row row;
    for (size_t i = 0; i < rows; ++i) {
        // i / 1000 + 1 puts 1000 rows in each iteration, so 10 M rows fill the 10000 iterations
        // given to the constructor.
        row.header = {qint32(i / 1000 + 1), qint32(i % 1000), qint32(1 + next() % 4), qint32(next() % 1000000)};
        row.meta[LossFile::LayerId] = qint32(1 + next() % 20);
        row.meta[LossFile::ProgramId] = qint32(1 + next() % 5);
        row.meta[LossFile::RegionId] = qint32(next() % 300);
        row.meta[LossFile::BusinessId] = qint32(next() % 12);
        for (int c : LossColumns)
            row.loss[c] = HNDecimal::fromCount(qint64(next() % 500000000));
        file.append(row);
    }
    return file;
}

// The table's columns as the binary form stores them: big-endian words.
std::vector<QByteArray> columnBytes(const LossFile &file)
{
    const size_t n = file.rowCount();
    std::vector<QByteArray> columns;
    QByteArray headers(qsizetype(n * 16), Qt::Uninitialized);
    std::vector<QByteArray> meta(4, QByteArray(qsizetype(n * 4), Qt::Uninitialized));
    std::vector<QByteArray> loss(7, QByteArray(qsizetype(n * 8), Qt::Uninitialized));
    LossFile::Row row;
    for (size_t i = 0; i < n; ++i) {
        file.row(i, row);
        char *h = headers.data() + i * 16;
        qToBigEndian<qint32>(row.header.iteration, h);
        qToBigEndian<qint32>(row.header.date, h + 4);
        qToBigEndian<qint32>(row.header.modelId, h + 8);
        qToBigEndian<qint32>(row.header.eventId, h + 12);
        for (int k = 0; k < 4; ++k)
            qToBigEndian<qint32>(row.meta[MetaColumns[k]], meta[k].data() + i * 4);
        for (int k = 0; k < 7; ++k)
            qToBigEndian<qint64>(row.loss[LossColumns[k]].count(), loss[k].data() + i * 8);
    }
    columns.push_back(headers);
    columns.insert(columns.end(), meta.begin(), meta.end());
    columns.insert(columns.end(), loss.begin(), loss.end());
    return columns;
}

// The same number of bytes written as a save writes them, for the disk's share.
double plainWrite(const QString &path, qint64 bytes)
{
    // Writes through QSaveFile in 4 MiB blocks, the last one cut to the remainder. The file only
    // takes its name at commit.
    std::vector<char> block(4 * 1024 * 1024, '7');
    return seconds([&] {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        for (qint64 left = bytes; left > 0; left -= qint64(block.size()))
            file.write(block.data(), std::min<qint64>(left, qint64(block.size())));
        file.commit();
    });
}

// Returns the bytes read in 8 MiB chunks, or 0 if the file cannot be opened.
qint64 plainRead(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    std::vector<char> buffer(8 * 1024 * 1024);
    qint64 total = 0;
    for (qint64 n; (n = file.read(buffer.data(), qint64(buffer.size()))) > 0;)
        total += n;
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // QByteArray::toULongLong gives 0 for text that is not a number, so a bad argument means 0
    // rows.
    const size_t rows = argc > 1 ? size_t(QByteArray(argv[1]).toULongLong()) : 10000000;
    // Loads on all threads are timed best of this many runs.
    constexpr int runs = 2;
    // With a directory argument, QTemporaryDir replaces the XXXXXX in the template under that
    // directory.
    const std::unique_ptr<QTemporaryDir> dir =
        argc > 2 ? std::make_unique<QTemporaryDir>(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/lossfile_io-XXXXXX"))
                 : std::make_unique<QTemporaryDir>();
    QTemporaryDir &temp = *dir;
    if (!temp.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    const QString binary = temp.filePath(QStringLiteral("bench.hplf"));
    const QString csv = temp.filePath(QStringLiteral("bench.csv"));

    try {
        std::printf("lossfile_io: %zu rows, 4 meta and 7 loss columns, %u hardware threads, loads on %u\n", rows,
                    std::thread::hardware_concurrency(), ZR::LossFileThreads::threadCount());
        const LossFile table = makeTable(rows);

        // Bare zlib on the same bytes, one thread, one call per column.
        std::vector<QByteArray> columns = columnBytes(table);
        qint64 columnTotal = 0;
        for (const QByteArray &c : columns)
            columnTotal += c.size();
        std::vector<QByteArray> packed(columns.size());
        const double deflateTime = seconds([&] {
            for (size_t k = 0; k < columns.size(); ++k) {
                // Each column gets zlib's worst-case size first and is then shrunk to the length
                // that compress2 reports.
                uLongf length = compressBound(uLong(columns[k].size()));
                packed[k].resize(qsizetype(length));
                compress2(reinterpret_cast<Bytef *>(packed[k].data()), &length,
                          reinterpret_cast<const Bytef *>(columns[k].constData()), uLong(columns[k].size()), 4);
                packed[k].resize(qsizetype(length));
            }
        });
        // Into memory already touched: the figure is zlib's alone, without
        // the cost of taking fresh pages that every load also pays.
        std::vector<QByteArray> unpacked(columns.size());
        for (size_t k = 0; k < columns.size(); ++k)
            unpacked[k] = QByteArray(columns[k].size(), '\0');
        const double inflateTime = seconds([&] {
            for (size_t k = 0; k < columns.size(); ++k) {
                uLongf length = uLongf(unpacked[k].size());
                uncompress(reinterpret_cast<Bytef *>(unpacked[k].data()), &length,
                           reinterpret_cast<const Bytef *>(packed[k].constData()), uLong(packed[k].size()));
            }
        });
        // Releases these copies before the saves and loads, so they do not stay resident through
        // the memory measurements.
        packed.clear();
        unpacked.clear();
        columns.clear();

        std::printf("column bytes: %.1f MB\n\n", double(columnTotal) / 1e6);
        std::printf("%-22s %10s %18s %14s\n", "", "time", "rows", "MB/s of file");

        const double saveTime = seconds([&] { table.save(LossFile::Format::Binary, binary); });
        const qint64 binarySize = QFileInfo(binary).size();
        // All-thread loads keep the best of runs; the single-thread load runs once.
        const Load binaryLoad = load(binary, rows, 0, runs);
        const Load binaryOne = load(binary, rows, 1, 1);
        qint64 readBytes = 0;
        const double binaryRead = seconds([&] { readBytes = plainRead(binary); });

        char note[160];
        line("bare deflate, 1 thread", deflateTime, rows, columnTotal, "(MB/s of column bytes)");
        // Above 1.0 means the save takes longer than bare deflate of the same column bytes.
        std::snprintf(note, sizeof note, "%.2fx bare deflate (goal <= 1.0)", saveTime / deflateTime);
        line("binary save", saveTime, rows, binarySize, note);
        line("bare inflate, 1 thread", inflateTime, rows, columnTotal, "(MB/s of column bytes)");
        // The first figure compares against bare inflate; the second is the all-thread load's time
        // as a fraction of the one-thread time.
        std::snprintf(note, sizeof note, "%.2fx bare inflate (goal <= 0.30), %.2fx the load on 1 thread",
                      binaryLoad.seconds / inflateTime, binaryLoad.seconds / binaryOne.seconds);
        line("binary load", binaryLoad.seconds, rows, binarySize, note);
        std::snprintf(note, sizeof note, "%.2fx bare inflate", binaryOne.seconds / inflateTime);
        line("binary load, 1 thread", binaryOne.seconds, rows, binarySize, note);
        line("plain read, binary", binaryRead, rows, readBytes);
        memoryLine("binary load", binaryLoad, columnTotal, binarySize);
        std::printf("binary file: %.1f MB\n\n", double(binarySize) / 1e6);

        const double csvSave = seconds([&] { table.save(LossFile::Format::CSV, csv); });
        const qint64 csvSize = QFileInfo(csv).size();
        const Load csvLoad = load(csv, rows, 0, runs);
        const Load csvOne = load(csv, rows, 1, 1);
        const double csvRead = seconds([&] { readBytes = plainRead(csv); });
        line("CSV save", csvSave, rows, csvSize, "(goal >= 300 MB/s)");
        // csvOne / csvLoad is the speed-up from using all threads, for example 8 s / 2 s = 4.00x.
        std::snprintf(note, sizeof note, "%.2fx faster than 1 thread (goal >= 4), %.2f GB/s (goal >= 1)",
                      csvOne.seconds / csvLoad.seconds, double(csvSize) / csvLoad.seconds / 1e9);
        line("CSV load", csvLoad.seconds, rows, csvSize, note);
        line("CSV load, 1 thread", csvOne.seconds, rows, csvSize, "(goal >= 200 MB/s)");
        line("plain read, CSV", csvRead, rows, readBytes);
        // Writes as many bytes as the CSV file holds, with no formatting, to show the disk's share
        // of the save.
        line("plain write, CSV size", plainWrite(temp.filePath(QStringLiteral("plain")), csvSize), rows, csvSize,
             "(the disk's share of the save)");
        memoryLine("CSV load", csvLoad, columnTotal, csvSize);
        std::printf("CSV file: %.1f MB\n", double(csvSize) / 1e6);
    } catch (const HN::Exception &e) {
        std::fprintf(stderr, "%s %s\n", qPrintable(e.context()), qPrintable(e.message()));
        return 1;
    }
    return 0;
}
