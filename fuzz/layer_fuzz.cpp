// Compiles arbitrary layer module texts and runs those that compile over a
// small loss file. A module must either be refused with HN::Exception or run
// to a sorted, clean file.
#include "framework/core/hnexception.h"
#include "loss/layer.h"
#include "loss/lossfile.h"

#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

// Longer texts add nothing a fuzzer cannot reach with short ones.
constexpr size_t MaxInput = 4096;

// Loops can run without end and vector declarations can ask for gigabytes;
// both are the module author's to choose, so they are not fuzzed.
bool unbounded(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("while|for|repeat|\\bvar\\b[^;]*\\["),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

ZR::LossFile smallFile()
{
    ZR::LossFile file(4);
    const int rows[][6] = {
        // iteration, date, event, layer id, subject cents, premium cents
        {1, 1, 10, 1, 10000, 0},  {1, 1, 10, 2, 20000, -500}, {1, 2, 11, 1, 5000, 0},
        {2, 1, 10, 1, 70000, 0},  {2, 1, 0, 0, 0, 1200},      {4, 3, 12, -3, -2500, 0},
        {4, 3, 12, 7, 99999, 17}, {4, 5, 13, 1, 1, 0},
    };
    for (const auto &r : rows) {
        ZR::LossFile::Row row;
        row.header.iteration = r[0];
        row.header.date = r[1];
        row.header.modelId = 1;
        row.header.eventId = r[2];
        row.meta[ZR::LossFile::LayerId] = r[3];
        row.loss[ZR::LossFile::Subject] = HNDecimal::fromCount(r[4]);
        row.loss[ZR::LossFile::Premium] = HNDecimal::fromCount(r[5]);
        file.append(row);
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > MaxInput)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (unbounded(text))
        return 0;

    try {
        ZR::Layer::properties(text);
    } catch (const HN::Exception &) {
    }

    ZR::Layer layer;
    layer.setProperty(QStringLiteral("Retention"), 100);
    layer.setProperty(QStringLiteral("Limit"), 500.5);
    layer.setProperty(QStringLiteral("Share"), QStringLiteral("0.25"));
    layer.setProperty(QStringLiteral("Note"), QStringLiteral("not a number"));
    try {
        layer.compile(text);
    } catch (const HN::Exception &) {
        return 0;
    }

    for (int run = 0; run < 2; ++run) {
        ZR::LossFile file = smallFile();
        layer.process(file);
        if (!file.isSorted())
            std::abort();
        ZR::LossFile::Row row;
        for (size_t i = 0; i < file.rowCount(); ++i) {
            file.row(i, row);
            bool anyLoss = false;
            for (const HNDecimal &loss : row.loss)
                anyLoss = anyLoss || loss.count() != 0;
            if (!anyLoss)
                std::abort();
        }
    }
    return 0;
}
