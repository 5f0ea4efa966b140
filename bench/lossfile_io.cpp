// Loss-file storage speed: binary and CSV save and load of a deterministic
// 10 M-row table (4 meta, 7 loss columns), beside bare zlib level 4 on the
// same column bytes and a plain read of each file, all in one run.
//   bench_lossfile_io [rows] [directory]
#include "loss/lossfile.h"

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
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using ZR::LossFile;

namespace {

constexpr int MetaColumns[] = {LossFile::LayerId, LossFile::ProgramId, LossFile::RegionId, LossFile::BusinessId};
constexpr int LossColumns[] = {LossFile::Subject, LossFile::Layer,   LossFile::RIP,  LossFile::Brokerage,
                               LossFile::Tax,     LossFile::Premium, LossFile::Bonus};

double seconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

void line(const char *what, double s, size_t rows, qint64 bytes, const char *note = "")
{
    std::printf("%-22s %8.3f s %9.2f M rows/s %9.1f MB/s  %s\n", what, s, double(rows) / s / 1e6,
                double(bytes) / s / 1e6, note);
}

LossFile makeTable(size_t rows)
{
    LossFile file(10000);
    quint64 x = 0x9E3779B97F4A7C15ULL;
    auto next = [&x] {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return x >> 33;
    };
    LossFile::Row row;
    for (size_t i = 0; i < rows; ++i) {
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
    const size_t rows = argc > 1 ? size_t(QByteArray(argv[1]).toULongLong()) : 10000000;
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
        std::printf("lossfile_io: %zu rows, 4 meta and 7 loss columns, %u hardware threads\n", rows,
                    std::thread::hardware_concurrency());
        const LossFile table = makeTable(rows);

        // Bare zlib on the same bytes, one thread, one call per column.
        const std::vector<QByteArray> columns = columnBytes(table);
        qint64 columnTotal = 0;
        for (const QByteArray &c : columns)
            columnTotal += c.size();
        std::vector<QByteArray> packed(columns.size());
        const double deflateTime = seconds([&] {
            for (size_t k = 0; k < columns.size(); ++k) {
                uLongf length = compressBound(uLong(columns[k].size()));
                packed[k].resize(qsizetype(length));
                compress2(reinterpret_cast<Bytef *>(packed[k].data()), &length,
                          reinterpret_cast<const Bytef *>(columns[k].constData()), uLong(columns[k].size()), 4);
                packed[k].resize(qsizetype(length));
            }
        });
        std::vector<QByteArray> unpacked(columns.size());
        for (size_t k = 0; k < columns.size(); ++k)
            unpacked[k] = QByteArray(columns[k].size(), Qt::Uninitialized);
        const double inflateTime = seconds([&] {
            for (size_t k = 0; k < columns.size(); ++k) {
                uLongf length = uLongf(unpacked[k].size());
                uncompress(reinterpret_cast<Bytef *>(unpacked[k].data()), &length,
                           reinterpret_cast<const Bytef *>(packed[k].constData()), uLong(packed[k].size()));
            }
        });
        packed.clear();
        unpacked.clear();

        std::printf("column bytes: %.1f MB\n\n", double(columnTotal) / 1e6);
        std::printf("%-22s %10s %18s %14s\n", "", "time", "rows", "MB/s of file");

        const double saveTime = seconds([&] { table.save(LossFile::Format::Binary, binary); });
        const qint64 binarySize = QFileInfo(binary).size();
        double loadTime = 0;
        {
            loadTime = seconds([&] {
                const LossFile back(binary);
                if (back.rowCount() != rows)
                    throw HN::Exception(QStringLiteral("bench"), QStringLiteral("row count differs"));
            });
        }
        qint64 readBytes = 0;
        const double binaryRead = seconds([&] { readBytes = plainRead(binary); });

        char note[128];
        line("bare deflate, 1 thread", deflateTime, rows, columnTotal, "(MB/s of column bytes)");
        std::snprintf(note, sizeof note, "%.2fx bare deflate (goal <= 1.0)", saveTime / deflateTime);
        line("binary save", saveTime, rows, binarySize, note);
        line("bare inflate", inflateTime, rows, columnTotal, "(MB/s of column bytes)");
        std::snprintf(note, sizeof note, "%.2fx bare inflate (goal <= 1.2)", loadTime / inflateTime);
        line("binary load", loadTime, rows, binarySize, note);
        line("plain read, binary", binaryRead, rows, readBytes);
        std::printf("binary file: %.1f MB\n\n", double(binarySize) / 1e6);

        const double csvSave = seconds([&] { table.save(LossFile::Format::CSV, csv); });
        const qint64 csvSize = QFileInfo(csv).size();
        const double csvLoad = seconds([&] {
            const LossFile back(csv);
            if (back.rowCount() != rows)
                throw HN::Exception(QStringLiteral("bench"), QStringLiteral("row count differs"));
        });
        const double csvRead = seconds([&] { readBytes = plainRead(csv); });
        line("CSV save", csvSave, rows, csvSize, "(goal >= 300 MB/s)");
        line("CSV load", csvLoad, rows, csvSize, "(goal >= 200 MB/s, one core)");
        line("plain read, CSV", csvRead, rows, readBytes);
        line("plain write, CSV size", plainWrite(temp.filePath(QStringLiteral("plain")), csvSize), rows, csvSize,
             "(the disk's share of the save)");
        std::printf("CSV file: %.1f MB\n", double(csvSize) / 1e6);
    } catch (const HN::Exception &e) {
        std::fprintf(stderr, "%s %s\n", qPrintable(e.context()), qPrintable(e.message()));
        return 1;
    }
    return 0;
}
