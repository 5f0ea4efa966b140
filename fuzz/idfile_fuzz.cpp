// Reads arbitrary bytes as each of the three id-file kinds. A reader must
// either refuse the file with HN::Exception or hold no more entries than
// the file has room for, whatever count the file claims.
#include "framework/core/hnexception.h"
#include "fuzz/fuzzscratch.h"
#include "loss/idlistfilter.h"
#include "loss/idlookuploader.h"
#include "loss/idlookupsource.h"
#include "loss/idsource.h"

#include <QFile>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr size_t MaxInput = 1 << 16;
constexpr size_t HeaderSize = 12;

const QString &inputPath()
{
    static const QString path = FuzzScratch::path(QStringLiteral("input.bin"));
    return path;
}

void check(size_t held, size_t size, size_t entrySize)
{
    if (held > 0 && size < HeaderSize + held * entrySize)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > MaxInput)
        return 0;
    {
        QFile file(inputPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    const auto source = std::make_shared<ZR::ModelIdSource>();
    ZR::LossFile::Row row;
    row.header.modelId = size > 16 ? int(data[16]) : 0;

    try {
        const ZR::IdListFilter list(source, true, inputPath());
        check(list.size(), size, 4);
        list.match(row);
    } catch (const HN::Exception &) {
    }
    try {
        const ZR::IdLookupLoader loader(source, 1.0, inputPath());
        check(loader.size(), size, 12);
        loader.value(row);
    } catch (const HN::Exception &) {
    }
    try {
        const ZR::IdLookupSource lookup(source, -1, inputPath());
        check(lookup.size(), size, 8);
        lookup.id(row);
    } catch (const HN::Exception &) {
    }
    return 0;
}
