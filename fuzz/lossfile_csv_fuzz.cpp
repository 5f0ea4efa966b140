// Loads arbitrary text as a CSV loss file. A file must either be refused
// with HN::Exception or load to a sorted table that saves as CSV and loads
// back to the same keys and the same amounts (where a double holds them).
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
    static const QString base = QDir::tempPath() + QStringLiteral("/lossfile_csv_fuzz-%1").arg(QCoreApplication::applicationPid());
    static QString in = base + QStringLiteral(".csv");
    static QString out = base + QStringLiteral("-out.csv");
    return suffix[0] == 'i' ? in : out;
}

// Amounts up to this many hundredths come back from their text unchanged.
constexpr long long ExactAmount = 1000000000000LL;

bool sameRows(const ZR::LossFile &a, const ZR::LossFile &b)
{
    if (a.rowCount() != b.rowCount() || a.iterations() != b.iterations())
        return false;
    ZR::LossFile::Row x, y;
    for (size_t i = 0; i < a.rowCount(); ++i) {
        a.row(i, x);
        b.row(i, y);
        if (x.header.iteration != y.header.iteration || x.header.date != y.header.date
            || x.header.modelId != y.header.modelId || x.header.eventId != y.header.eventId || x.meta != y.meta)
            return false;
        for (size_t c = 0; c < x.loss.size(); ++c) {
            const long long v = x.loss[c].count();
            if (v > -ExactAmount && v < ExactAmount && v != y.loss[c].count())
                return false;
        }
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
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    try {
        const ZR::LossFile table(scratch("in"));
        if (!table.isSorted())
            std::abort();
        table.save(ZR::LossFile::Format::CSV, scratch("out"));
        const ZR::LossFile back(scratch("out"));
        if (!sameRows(table, back))
            std::abort();
    } catch (const HN::Exception &) {
    }
    return 0;
}
