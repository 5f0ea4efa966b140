// Loads arbitrary bytes as a binary loss file. A file must either be refused
// with HN::Exception or load to a table whose every row can be read and
// that saves and loads back to the same rows.
#include "framework/core/hnexception.h"
#include "loss/lossfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>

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
    try {
        const ZR::LossFile table(scratch("in"));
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
