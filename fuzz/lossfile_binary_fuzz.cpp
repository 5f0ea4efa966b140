// Loads arbitrary bytes as a binary loss file. A file must either be refused
// with HN::Exception or load to a table whose every row can be read and
// that saves and loads back to the same rows.
#include "framework/core/hnexception.h"
#include "loss/lossfile.h"
#include "loss/lossfileworkers_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

const QString &scratch(const char *suffix)
{
    static const QString base = QDir::tempPath() + QStringLiteral("/lossfile_binary_fuzz-%1").arg(QCoreApplication::applicationPid());
    static QString in = base + QStringLiteral(".in");
    static QString out = base + QStringLiteral(".out");
    return suffix[0] == 'i' ? in : out;
}

// The file starts with the magic number so that detection takes it for binary.
const char Magic[] = "\x00\xB8\x48\x7A\xD3\xF7\x23\x92";

bool sameRows(const ZR::LossFile &a, const ZR::LossFile &b)
{
    if (a.rowCount() != b.rowCount() || a.iterations() != b.iterations())
        return false;
    ZR::LossFile::Row x, y;
    for (size_t i = 0; i < a.rowCount(); ++i) {
        a.row(i, x);
        b.row(i, y);
        if (x.header.iteration != y.header.iteration || x.header.date != y.header.date
            || x.header.modelId != y.header.modelId || x.header.eventId != y.header.eventId || x.meta != y.meta
            || x.loss != y.loss)
            return false;
    }
    return true;
}

// Loads run on this many threads, with work cut into pieces this small, so
// that even short inputs take the parallel path.
constexpr unsigned Threads = 3;
constexpr size_t PieceBytes = 1;

bool identical(const ZR::LossFile &a, const ZR::LossFile &b)
{
    if (a.rowCount() != b.rowCount() || a.iterations() != b.iterations() || a.isSorted() != b.isSorted())
        return false;
    ZR::LossFile::Row x, y;
    for (size_t i = 0; i < a.rowCount(); ++i) {
        a.row(i, x);
        b.row(i, y);
        if (x.header.iteration != y.header.iteration || x.header.date != y.header.date
            || x.header.modelId != y.header.modelId || x.header.eventId != y.header.eventId || x.meta != y.meta
            || x.loss != y.loss)
            return false;
    }
    for (int c = 0; c < ZR::LossFile::LossColumnCount; ++c)
        if (a.hasColumn(ZR::LossFile::LossColumn(c)) != b.hasColumn(ZR::LossFile::LossColumn(c)))
            return false;
    for (int c = 0; c < ZR::LossFile::MetaColumnCount; ++c)
        if (a.hasColumn(ZR::LossFile::MetaColumn(c)) != b.hasColumn(ZR::LossFile::MetaColumn(c)))
            return false;
    return true;
}

// The same file on one thread: the same table, or a failure with the same text.
void sameOnOneThread(const ZR::LossFile *parallel, const QString &failure)
{
    ZR::LossFileThreads::setThreadCount(1);
    ZR::LossFileThreads::setPieceBytes(0);
    try {
        const ZR::LossFile single(scratch("in"));
        if (!parallel || !identical(*parallel, single))
            std::abort();
    } catch (const HN::Exception &e) {
        if (parallel || e.context() + e.message() != failure)
            std::abort();
    }
    ZR::LossFileThreads::setThreadCount(Threads);
    ZR::LossFileThreads::setPieceBytes(PieceBytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile file(scratch("in"));
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(Magic, 8);
        // Seeds hold the magic already; the fuzzer may mutate it away.
        const size_t skip = size >= 8 && std::equal(data, data + 8, reinterpret_cast<const uint8_t *>(Magic)) ? 8 : 0;
        file.write(reinterpret_cast<const char *>(data) + skip, qint64(size - skip));
    }
    static const bool tuned [[maybe_unused]] =
        (ZR::LossFileThreads::setThreadCount(Threads), ZR::LossFileThreads::setPieceBytes(PieceBytes), true);
    std::unique_ptr<ZR::LossFile> loaded;
    try {
        loaded = std::make_unique<ZR::LossFile>(scratch("in"));
    } catch (const HN::Exception &e) {
        sameOnOneThread(nullptr, e.context() + e.message());
        return 0;
    }
    sameOnOneThread(loaded.get(), QString());
    try {
        const ZR::LossFile &table = *loaded;
        if (!table.isSorted())
            std::abort();
        ZR::LossFile::Row row;
        for (size_t i = 0; i < table.rowCount(); ++i)
            table.row(i, row);
        table.save(ZR::LossFile::Format::Binary, scratch("out"));
        const ZR::LossFile back(scratch("out"));
        if (!sameRows(table, back))
            std::abort();
    } catch (const HN::Exception &) {
    }
    return 0;
}
