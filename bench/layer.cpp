// Prints the time of an excess-of-loss layer module with an aggregate limit
// over 10 M rows in 10 000 iterations beside a hand-written loop computing the
// same terms on the same data, and the share of the final clean.
#include "loss/layer.h"
#include "loss/lossfile.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Rows / Iterations gives 1000 rows per iteration.
constexpr int Iterations = 10000;
constexpr size_t Rows = 10000000;
constexpr double Retention = 5000;
constexpr double Limit = 10000;
// 30000 is room for three full-Limit occurrences per iteration.
constexpr double AggLimit = 30000;

// Example: an OccSubject of 20000 gives max(15000, 0) = 15000, capped at Limit to 10000, then at
// Remaining 30000, so OccLayer is 10000 and Remaining drops to 20000.
const char *const module = R"(
Properties:
    Retention
    Limit
    AggLimit
Global:
    Remaining = 0
Iteration:
    Remaining = AggLimit
Occurrence:
    OccLayer = min(min(max(OccSubject - Retention, 0), Limit), Remaining)
    Remaining = Remaining - OccLayer
Allocation:
    Layer = if (OccSubject != 0, OccLayer * Subject / OccSubject, 0)
)";

// Sorted rows: 1000 per iteration, events of one or two rows told apart by
// their layer id.
ZR::LossFile makeFile()
{
    ZR::LossFile file(Iterations);
    // A fixed xorshift seed makes the same file on every run.
    quint64 state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const size_t perIteration = Rows / Iterations;
    ZR::LossFile::Row row;
    for (int iteration = 1; iteration <= Iterations; ++iteration) {
        size_t made = 0;
        qint32 event = 0;
        while (made < perIteration) {
            // Event ids rise by 1 to 50 within an iteration, so rows stay sorted, and the date
            // follows from the event.
            event += 1 + qint32(next() % 50);
            // A two-row event is made only while at least two rows are still missing, so each
            // iteration ends with exactly perIteration rows.
            const int parts = (next() % 4 == 0 && made + 1 < perIteration) ? 2 : 1;
            for (int p = 0; p < parts; ++p) {
                row.header.iteration = iteration;
                row.header.date = 1 + event / 100;
                row.header.modelId = 1;
                row.header.eventId = event;
                row.meta[ZR::LossFile::LayerId] = p + 1;
                row.loss[ZR::LossFile::Subject] = HNDecimal::fromCount(qint64(100 + next() % 2000000));
                file.append(row);
                ++made;
            }
        }
    }
    return file;
}

// Unlike the other benchmarks' helpers, this one does not restart the timer; main restarts it
// itself.
double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// The same terms in plain C++ through the same loss-file operations.
void handWritten(ZR::LossFile &file)
{
    // Walks the file one occurrence at a time: consecutive rows with equal iteration, date, model
    // id and event id. This relies on the input being sorted.
    const size_t n = file.rowCount();
    std::vector<ZR::LossFile::Row> occurrence;
    ZR::LossFile::Row row;
    double remaining = 0;
    qint32 iteration = 0;
    size_t i = 0;
    while (i < n) {
        const size_t first = i;
        occurrence.clear();
        file.row(i, row);
        const ZR::LossFile::Header header = row.header;
        // Resetting remaining at each new iteration mirrors the module's Iteration section.
        if (header.iteration != iteration) {
            iteration = header.iteration;
            remaining = AggLimit;
        }
        HNDecimal sum;
        for (;;) {
            occurrence.push_back(row);
            sum += row.loss[ZR::LossFile::Subject];
            if (++i == n)
                break;
            // Only the header is read to test for the end of the occurrence; the full row is read
            // only when it belongs to it.
            const ZR::LossFile::Header &h = file.header(i);
            if (h.iteration != header.iteration || h.date != header.date || h.modelId != header.modelId
                || h.eventId != header.eventId)
                break;
            file.row(i, row);
        }
        const double occSubject = sum.toDouble();
        const double occLayer = std::min(std::min(std::max(occSubject - Retention, 0.0), Limit), remaining);
        remaining -= occLayer;
        for (size_t k = 0; k < occurrence.size(); ++k) {
            const double subject = occurrence[k].loss[ZR::LossFile::Subject].toDouble();
            // Pro-rata share. For example, occSubject 12000 gives occLayer 7000, and a row with
            // subject 3000 gets 7000 * 3000 / 12000 = 1750.
            const double layer = occSubject != 0 ? occLayer * subject / occSubject : 0;
            // Writes the layer back to the row's own position, first + k.
            file.setLoss(ZR::LossFile::Layer, first + k, HNDecimal(layer));
        }
    }
}

// Compares loss and meta arrays exactly and ignores headers, so both paths must round to the same
// decimals.
bool sameLayer(const ZR::LossFile &a, const ZR::LossFile &b)
{
    if (a.rowCount() != b.rowCount())
        return false;
    ZR::LossFile::Row ra, rb;
    for (size_t i = 0; i < a.rowCount(); ++i) {
        a.row(i, ra);
        b.row(i, rb);
        if (ra.loss != rb.loss || ra.meta != rb.meta)
            return false;
    }
    return true;
}

} // namespace

int main()
{
    std::printf("Building %zu rows in %d iterations...\n", Rows, Iterations);
    const ZR::LossFile source = makeFile();

    ZR::Layer layer;
    layer.setProperty(QStringLiteral("Retention"), Retention);
    layer.setProperty(QStringLiteral("Limit"), Limit);
    layer.setProperty(QStringLiteral("AggLimit"), AggLimit);
    layer.compile(QString::fromLatin1(module));

    // Each path works on its own copy of the same source.
    ZR::LossFile byModule(source);
    QElapsedTimer timer;
    timer.start();
    layer.process(byModule);
    const double moduleTime = seconds(timer);

    ZR::LossFile byHand(source);
    timer.restart();
    handWritten(byHand);
    const double loopTime = seconds(timer);
    // The module ends with a clean of a file in the same state.
    timer.restart();
    // Timed apart and added to the loop's time, so both totals cover the same work.
    byHand.clean();
    const double cleanTime = seconds(timer);
    const double handTime = loopTime + cleanTime;

    const bool same = sameLayer(byModule, byHand);
    std::printf("rows after clean            %zu (module) %zu (hand-written)\n", byModule.rowCount(),
                byHand.rowCount());
    std::printf("results identical           %s\n", same ? "yes" : "NO");
    std::printf("layer module process        %8.3f s\n", moduleTime);
    std::printf("hand-written loop + clean   %8.3f s\n", handTime);
    std::printf("module / hand-written       %8.2f x   (goal <= 3)\n", moduleTime / handTime);
    // The clean's share is measured on the hand-written file but divided by the module's time.
    std::printf("final clean                 %8.3f s   (%.1f %% of the module's process)\n", cleanTime,
                100.0 * cleanTime / moduleTime);
    // The exit status reflects only whether the results match, not the speed goal.
    return same ? EXIT_SUCCESS : EXIT_FAILURE;
}
