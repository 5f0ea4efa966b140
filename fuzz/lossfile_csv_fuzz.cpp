// Loads arbitrary text as a CSV loss file. A file must either be refused
// with HN::Exception or load to a sorted table that saves as CSV and loads
// back to the same keys and the same amounts (where a double holds them).
#include "fuzz/lossfilefuzz.h"

#include <QFile>

#include <cstdint>

namespace {

// Amounts up to this many hundredths come back from their text unchanged.
constexpr long long ExactAmount = 1000000000000LL;

using Amounts = decltype(ZR::LossFile::Row::loss);

bool sameExactAmounts(const Amounts &x, const Amounts &y)
{
    for (size_t c = 0; c < x.size(); ++c) {
        const long long v = x[c].count();
        if (v > -ExactAmount && v < ExactAmount && v != y[c].count())
            return false;
    }
    return true;
}

// Two threads take the parallel path as well as more would: each load starts
// its own, and every thread started costs more than a small input's load.
constexpr unsigned Threads = 2;
constexpr size_t PieceBytes = 5;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString in = LossFileFuzz::scratch("lossfile_csv_fuzz", ".csv");
    static const QString out = LossFileFuzz::scratch("lossfile_csv_fuzz", "-out.csv");
    {
        QFile file(in);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const std::unique_ptr<ZR::LossFile> loaded = LossFileFuzz::loadBothWays(in, Threads, PieceBytes);
    if (!loaded)
        return 0;
    try {
        const ZR::LossFile &table = *loaded;
        if (!table.isSorted())
            std::abort();
        table.save(ZR::LossFile::Format::CSV, out);
        // Loads on threads were checked against loads on one above; reading
        // back on one spares starting threads again.
        LossFileFuzz::tune(1, 0);
        const ZR::LossFile back(out);
        if (!LossFileFuzz::sameRows(table, back, sameExactAmounts))
            std::abort();
    } catch (const HN::Exception &) {
    }
    return 0;
}
