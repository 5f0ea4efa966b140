// The loss summary on a large sorted table, on both bases with a three-column
// net, beside one plain pass that only sums the same columns per iteration
// and beside the same summaries on one thread.

#include "loss/lossfileworkers_p.h"
#include "loss/losssummary.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <vector>

using ZR::LossFile;
using ZR::LossSummary;

namespace {

// 10 M rows over 10 000 iterations gives 1 000 rows per iteration, and each time reported is the
// best of 3 runs.
constexpr size_t DefaultRows = 10'000'000;
constexpr int Iterations = 10'000;
constexpr int Runs = 3;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Rows in key order: per iteration, events of five rows each from three
// models, one row in a hundred without an event id.
LossFile sortedTable(size_t rows)
{
    // For k = 1234 with 1 000 rows per iteration: j = 234, iteration 2, event 46 with date 46,
    // model 2 and eventId 47, while j = 200 would give eventId 0. Iteration and date never
    // decrease from one row to the next within an iteration, which keeps the rows in key order.
    LossFile file(Iterations);
    const size_t perIteration = rows / Iterations;
    LossFile::Row row;
    for (size_t k = 0; k < rows; ++k) {
        const size_t j = k % perIteration;
        row.header.iteration = qint32(k / perIteration + 1);
        const size_t event = j / 5;
        row.header.date = qint32(event);
        row.header.modelId = qint32(1 + event % 3);
        row.header.eventId = j % 100 == 0 ? 0 : qint32(event + 1);
        row.loss[LossFile::Subject] = HNDecimal::fromCount(qint64(1 + (k * 31) % 100000));
        row.loss[LossFile::Layer] = HNDecimal::fromCount(qint64(1 + (k * 17) % 50000));
        row.loss[LossFile::Tax] = HNDecimal::fromCount(qint64((k * 7) % 1000));
        file.append(row);
    }
    return file;
}

// The floor the summary is measured against: read every row once and sum
// the net columns per iteration.
qint64 plainPass(const LossFile &file, std::vector<qint64> &perIteration)
{
    // The iteration number is used directly as the index, so the vector needs Iterations + 1
    // slots, and slot 0 stays zero.
    perIteration.assign(size_t(Iterations) + 1, 0);
    LossFile::Row row;
    const size_t n = file.rowCount();
    for (size_t i = 0; i < n; ++i) {
        file.row(i, row);
        // Sums the same net the summary is asked for: Subject plus Layer minus Tax.
        perIteration[size_t(row.header.iteration)] += row.loss[LossFile::Subject].count()
            + row.loss[LossFile::Layer].count() - row.loss[LossFile::Tax].count();
    }
    qint64 total = 0;
    for (qint64 v : perIteration)
        total += v;
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const size_t rows = argc > 1 ? size_t(QByteArray(argv[1]).toULongLong()) : DefaultRows;

    auto start = std::chrono::steady_clock::now();
    const LossFile file = sortedTable(rows);
    std::printf("table: %zu rows, %d iterations, sorted %d, built in %.2f s\n", file.rowCount(), file.iterations(),
                int(file.isSorted()), seconds(start));

    LossSummary::Select select;
    // The summary's net matches plainPass, so the means printed on the first run can be compared.
    select.add = {LossFile::Subject, LossFile::Layer};
    select.subtract = {LossFile::Tax};
    select.columns = {LossFile::Subject, LossFile::Layer, LossFile::Tax};
    select.returnPeriods = {2, 5, 10, 20, 50, 100, 200, 250, 500, 1000};

    double plain = 1e300;
    double aggregate = 1e300;
    double occurrence = 1e300;
    double aggregateOne = 1e300;
    double occurrenceOne = 1e300;
    qint64 check = 0;
    std::vector<qint64> perIteration;
    // Best of Runs, each summary on one thread beside the same on all.
    auto timed = [&](double &best) {
        start = std::chrono::steady_clock::now();
        const LossSummary summary(select, file);
        best = std::min(best, seconds(start));
        return summary.rowCount();
    };
    for (int run = 0; run < Runs; ++run) {
        // Both bases are timed on one thread first; setThreadCount(0) is then called before the
        // plain pass and the other two summaries, which the printout sets beside the one-thread
        // times.
        ZR::LossFileThreads::setThreadCount(1);
        // occurrence 0 is reported as the aggregate basis and occurrence 1 as the occurrence
        // basis.
        select.occurrence = 0;
        timed(aggregateOne);
        select.occurrence = 1;
        timed(occurrenceOne);
        ZR::LossFileThreads::setThreadCount(0);

        start = std::chrono::steady_clock::now();
        check = plainPass(file, perIteration);
        plain = std::min(plain, seconds(start));

        select.occurrence = 0;
        start = std::chrono::steady_clock::now();
        const LossSummary agg(select, file);
        aggregate = std::min(aggregate, seconds(start));
        // Only the first run prints; the plain pass's total is divided by 100 and by Iterations to
        // give the mean shown next to agg.mean().
        if (run == 0)
            std::printf("aggregate: %llu rows, mean %s (plain pass mean %s)\n", (unsigned long long)agg.rowCount(),
                        qPrintable(agg.mean().toString()),
                        qPrintable(HNDecimal(double(check) / 100.0 / Iterations).toString()));

        select.occurrence = 1;
        start = std::chrono::steady_clock::now();
        const LossSummary occ(select, file);
        occurrence = std::min(occurrence, seconds(start));
        if (run == 0)
            std::printf("occurrence: %llu rows, mean %s\n", (unsigned long long)occ.rowCount(),
                        qPrintable(occ.mean().toString()));
    }

    std::printf("best of %d runs over %zu rows\n", Runs, rows);
    std::printf("  plain pass (sum 3 columns per iteration): %.3f s\n", plain);
    // A ratio to the plain pass such as 0.5 s / 2.0 s = 0.25x falls within the printed goal of at
    // most 0.30x.
    std::printf("  summary, aggregate basis:                 %.3f s  = %.2fx plain, %.2fx 1 thread (goal <= 0.30x)\n",
                aggregate, aggregate / plain, aggregate / aggregateOne);
    std::printf("  summary, occurrence basis:                %.3f s  = %.2fx plain, %.2fx 1 thread (goal <= 0.30x)\n",
                occurrence, occurrence / plain, occurrence / occurrenceOne);
    std::printf("  summary on 1 thread, aggregate:           %.3f s  = %.2fx plain\n", aggregateOne,
                aggregateOne / plain);
    std::printf("  summary on 1 thread, occurrence:          %.3f s  = %.2fx plain\n", occurrenceOne,
                occurrenceOne / plain);
    // This is the thread count in effect after setThreadCount(0), the one the all-threads times
    // ran with.
    std::printf("  threads: %u\n", ZR::LossFileThreads::threadCount());
    return 0;
}
