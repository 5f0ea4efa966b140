// Loads arbitrary bytes as a binary loss file. A file must either be refused
// with HN::Exception or load to a table whose every row can be read and
// that saves and loads back to the same rows.
#include "fuzz/lossfilefuzz.h"

#include <QFile>

#include <algorithm>
#include <cstdint>

namespace {

// The file starts with the magic number so that detection takes it for binary.
const char Magic[] = "\x00\xB8\x48\x7A\xD3\xF7\x23\x92";

// Two threads take the parallel path as well as more would: each load starts
// its own, and every thread started costs more than a small input's load.
constexpr unsigned Threads = 2;
constexpr size_t PieceBytes = 1;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString in = LossFileFuzz::scratch("lossfile_binary_fuzz", ".in");
    static const QString out = LossFileFuzz::scratch("lossfile_binary_fuzz", ".out");
    {
        QFile file(in);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(Magic, 8);
        // Seeds hold the magic already; the fuzzer may mutate it away.
        const size_t skip = size >= 8 && std::equal(data, data + 8, reinterpret_cast<const uint8_t *>(Magic)) ? 8 : 0;
        file.write(reinterpret_cast<const char *>(data) + skip, qint64(size - skip));
    }
    const std::unique_ptr<ZR::LossFile> loaded = LossFileFuzz::loadBothWays(in, Threads, PieceBytes);
    if (!loaded)
        return 0;
    try {
        const ZR::LossFile &table = *loaded;
        if (!table.isSorted())
            std::abort();
        ZR::LossFile::Row row;
        for (size_t i = 0; i < table.rowCount(); ++i)
            table.row(i, row);
        table.save(ZR::LossFile::Format::Binary, out);
        // Loads on threads were checked against loads on one above; reading
        // back on one spares starting threads again.
        LossFileFuzz::tune(1, 0);
        const ZR::LossFile back(out);
        if (!LossFileFuzz::sameRows(table, back))
            std::abort();
    } catch (const HN::Exception &) {
    }
    return 0;
}
