// Runs arbitrary loss-processor scripts over a small loss file. The input is
// the script, one command per line (keyed by line number, so "10" runs
// before "2"), optionally followed by a NUL byte and the bytes of an id file
// that the script reaches as the entry "file". Valid id files of each kind
// stand under "listFile", "loadFile" and "lookupFile". A script must either
// fail with HN::Exception or leave a readable table that is no larger than
// before and still sorted unless it cleared, swapped or set meta columns.
#include "framework/core/hndatastream.h"
#include "framework/core/hnexception.h"
#include "fuzz/fuzzscratch.h"
#include "loss/lossfile.h"
#include "loss/lossfileprocessor.h"

#include <QFile>
#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>
#include <map>

namespace {

constexpr size_t MaxInput = 4096;

// Expression loops can run without end and vector declarations can ask for
// gigabytes; both are the script author's to choose, so they are not fuzzed.
bool unbounded(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("while|for|repeat|\\bvar\\b[^;]*\\["),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

struct Files
{
    QString input;
    QString list;
    QString load;
    QString lookup;

    Files()
    {
        input = FuzzScratch::path(QStringLiteral("input.bin"));
        list = write(QStringLiteral("list.bin"), 0x93A38C13, 0);
        load = write(QStringLiteral("load.bin"), 0x92A38C12, 1);
        lookup = write(QStringLiteral("lookup.bin"), 0x91A38C11, 2);
    }

    QString write(const QString &name, quint32 magic, int kind)
    {
        const QString path = FuzzScratch::path(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        HNDataStream out(&file);
        out << magic << qint64(3);
        for (qint32 id : {1, 2, -3}) {
            out << id;
            if (kind == 1)
                out << 1.5 * id;
            else if (kind == 2)
                out << qint32(id * 10);
        }
        return path;
    }
};

const Files &files()
{
    static const Files instance;
    return instance;
}

ZR::LossFile smallFile()
{
    ZR::LossFile file(4);
    const int rows[][6] = {
        // iteration, date, model, event, region id, subject cents
        {1, 1, 1, 10, 1, 10000}, {1, 1, 2, 10, 2, 20000}, {1, 2, 1, 11, -3, 5000},
        {2, 1, 0, 10, 1, 70000}, {3, 1, 1, 0, 0, 1200},   {4, 3, 3, 12, 7, -2500},
    };
    for (const auto &r : rows) {
        ZR::LossFile::Row row;
        row.header = {r[0], r[1], r[2], r[3]};
        row.meta[ZR::LossFile::RegionId] = r[4];
        row.loss[ZR::LossFile::Subject] = HNDecimal::fromCount(r[5]);
        row.loss[ZR::LossFile::Layer] = HNDecimal::fromCount(r[5] / 3);
        file.append(row);
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The processor compiles its command patterns for every run; compiling
    // them to machine code as well made that most of each input's time.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > MaxInput)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    const QByteArray input(bytes, qsizetype(size));
    const qsizetype nul = input.indexOf('\0');
    const QString script = QString::fromUtf8(nul < 0 ? input : input.left(nul));
    if (unbounded(script))
        return 0;

    std::map<QString, QVariant> properties;
    properties[QStringLiteral("listFile")] = files().list;
    properties[QStringLiteral("loadFile")] = files().load;
    properties[QStringLiteral("lookupFile")] = files().lookup;
    if (nul >= 0) {
        QFile file(files().input);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(input.mid(nul + 1));
        properties[QStringLiteral("file")] = files().input;
    }
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i)
        properties[QString::number(i)] = lines.at(i);

    static const QRegularExpression unsorting(QStringLiteral("columnClear|columnSwap"));
    const bool maySort = !unsorting.match(script).hasMatch();

    for (bool strict : {false, true}) {
        ZR::LossFile file = smallFile();
        const size_t before = file.rowCount();
        try {
            ZR::LossFileProcessor::process(file, properties, strict);
        } catch (const HN::Exception &) {
        }
        if (file.rowCount() > before || file.iterations() != 4)
            std::abort();
        if (maySort && !file.isSorted())
            std::abort();
        ZR::LossFile::Row row;
        for (size_t i = 0; i < file.rowCount(); ++i)
            file.row(i, row);
    }
    return 0;
}
