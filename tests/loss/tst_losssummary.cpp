/*
 * Exercises LossSummary, which takes a Select (basis, the loss columns added to and subtracted
 * from the net, the columns to report, the return periods) and a sorted LossFile, and reduces each
 * iteration to one row. Rows are kept in falling net, with equal nets in rising iteration;
 * iterations without rows count as net 0 in means and return periods, and rank after rows of net 0
 * or more and before negative ones, in the span from emptyBegin to emptyEnd. Helpers build tables
 * (table, years, randomTable), render results as text (rowsOf, everything) and recompute the full
 * ranking (allIterationsRanked) to check rankedRow and the periods. Further tests cover CSV
 * output, refused input, thread settings and move assignment.
 */
#include "loss/lossfileworkers_p.h"
#include "loss/losssummary.h"

#include "framework/core/hnexception.h"
#include "tests/common/fulldisk.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <initializer_list>
#include <sys/resource.h>

using ZR::LossFile;
using ZR::LossSummary;

namespace {

// One row of a test table, given as iteration, date, model id, event id and Subject, with Layer
// and RegionId optional.
struct R
{
    qint32 iteration;
    qint32 date;
    qint32 modelId;
    qint32 eventId;
    qint64 subject; // hundredths
    // Also in hundredths; 0 unless given.
    qint64 layer = 0;
    // Written to the RegionId meta field; zeroIdRows shows that it plays no part in telling events
    // apart.
    qint32 regionId = 0;
};

// Rows must be given in key order, so that the table stays sorted.
LossFile table(std::initializer_list<R> rows, int iterations = 10)
{
    // Rows are appended in the order given; iterations defaults to 10, the N that the means and
    // return periods count over.
    LossFile file(iterations);
    for (const R &r : rows) {
        LossFile::Row row;
        row.header = {r.iteration, r.date, r.modelId, r.eventId};
        row.meta[LossFile::RegionId] = r.regionId;
        row.loss[LossFile::Subject] = HNDecimal::fromCount(r.subject);
        row.loss[LossFile::Layer] = HNDecimal::fromCount(r.layer);
        file.append(row);
    }
    return file;
}

// add always holds only Subject, so the net is the Subject sum unless a test changes add or
// subtract; occurrence 1 selects the occurrence basis, and any other value the aggregate one (see
// bases_data).
LossSummary::Select select(qint32 occurrence, std::set<LossFile::LossColumn> columns = {LossFile::Subject, LossFile::Layer},
                           std::set<int> periods = {})
{
    LossSummary::Select s;
    s.occurrence = occurrence;
    s.add = {LossFile::Subject};
    s.columns = std::move(columns);
    s.returnPeriods = std::move(periods);
    return s;
}

// "iteration:net[:subject:layer]" per row, in ranking order.
QStringList rowsOf(const LossSummary &summary, bool values = false)
{
    // Reads row(i) for i from 0 to rowCount - 1, that is, in falling net.
    QStringList out;
    for (quint64 i = 0; i < summary.rowCount(); ++i) {
        const LossSummary::Row r = summary.row(i);
        QString text = QStringLiteral("%1:%2").arg(r.iteration).arg(r.net.toString());
        if (values)
            text += QStringLiteral(":%1:%2").arg(r.values[LossFile::Subject].toString(),
                                                 r.values[LossFile::Layer].toString());
        out << text;
    }
    return out;
}

// Returns an empty string when the summary builds, and otherwise context and message joined by a
// bar, so one QCOMPARE checks both.
QString thrown(const LossFile &file)
{
    try {
        LossSummary summary(select(0), file);
        return QString();
    } catch (const HN::Exception &e) {
        return e.context() + QLatin1Char('|') + e.message();
    }
}


// Everything a summary holds, as text.
QString everything(const LossSummary &summary)
{
    // Two summaries give the same text only if every row, value, mean, deviation and period figure
    // matches.
    QStringList out = rowsOf(summary, true);
    out << summary.mean().toString() << summary.stdDev().toString();
    for (const auto &[p, v] : summary.returnPeriodNet())
        out << QStringLiteral("%1=%2").arg(p).arg(v.toString());
    for (const auto &[c, v] : summary.columnMean())
        out << QStringLiteral("mean %1=%2").arg(c).arg(v.toString());
    for (const auto &[c, v] : summary.columnStdDev())
        out << QStringLiteral("sd %1=%2").arg(c).arg(v.toString());
    for (const auto &[c, periods] : summary.columnReturnPeriod())
        for (const auto &[p, v] : periods)
            out << QStringLiteral("%1 at %2=%3").arg(c).arg(p).arg(v.toString());
    return out.join(QLatin1Char('\n'));
}

// Sorted rows: iterations with gaps, events of several rows, zero ids and
// negative amounts; or one long iteration.
LossFile randomTable(int rows, bool oneIteration)
{
    LossFile file(1000);
    // A linear congruential generator from a fixed start, so every call builds the same table; the
    // shift keeps only the high bits.
    quint64 x = 99;
    auto next = [&x] {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return x >> 33;
    };
    LossFile::Row row;
    qint32 iteration = 1;
    qint32 date = 0;
    for (int i = 0; i < rows; ++i) {
        // About one row in six moves to a later iteration, skipping up to two, so some iterations
        // get no rows; with oneIteration every row stays in iteration 1.
        if (!oneIteration && next() % 6 == 0) {
            iteration += 1 + qint32(next() % 3);
            date = 0;
        }
        if (next() % 3 == 0)
            ++date;
        // Model ids 0 to 2 and event ids 0 to 3 give zero-id rows and repeated events.
        row.header = {iteration, date, qint32(next() % 3), qint32(next() % 4)};
        // Subject runs from -200.00 to 799.99, so some nets are negative.
        row.loss[LossFile::Subject] = HNDecimal::fromCount(qint64(next() % 100000) - 20000);
        row.loss[LossFile::Layer] = HNDecimal::fromCount(qint64(next() % 5000));
        row.loss[LossFile::Tax] = HNDecimal::fromCount(qint64(next() % 300));
        file.append(row);
    }
    // Model and event ids are random, so the rows need not be in key order when appended; after
    // the clean the table is sorted, as parallel checks.
    file.clean();
    return file;
}

// Years given as "iteration:net" in units, one row each, with a Subject and
// a Premium that are never 0; ":z" gives the row model id 0. Other
// iterations have no rows.
LossFile years(const QString &text, int iterations)
{
    LossFile file(iterations);
    for (const QString &year : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = year.split(QLatin1Char(':'));
        // The net in hundredths; Subject is the net when positive and 1.00 otherwise, and Premium
        // is Subject less the net, so "4:-2" gives Subject 1.00, Premium 3.00 and a net of -2.00
        // once Premium is subtracted.
        const qint64 net = parts.at(1).toLongLong() * 100;
        const qint64 subject = net > 0 ? net : 100;
        LossFile::Row row;
        // Date and event id are 1; the model id is 1, or 0 for a ":z" entry.
        row.header = {parts.at(0).toInt(), 1, parts.size() > 2 ? 0 : 1, 1};
        row.loss[LossFile::Subject] = HNDecimal::fromCount(subject);
        row.loss[LossFile::Premium] = HNDecimal::fromCount(subject - net);
        file.append(row);
    }
    return file;
}

// A second reckoning of the ranking: the summary rows together with an
// all-zero row for each iteration without rows, sorted by net, a row before
// an empty iteration of the same net, then by iteration.
std::vector<LossSummary::Row> allIterationsRanked(const LossSummary &summary, int iterations)
{
    // Pads with empty rows, flagged true, up to the iteration count; when the rows already reach
    // or pass it, as in the rows-beyond-the-count case, nothing is added.
    std::vector<std::pair<bool, LossSummary::Row>> all;
    for (quint64 i = 0; i < summary.rowCount(); ++i)
        all.emplace_back(false, summary.row(i));
    while (all.size() < size_t(iterations))
        all.emplace_back(true, LossSummary::Row());
    // At equal net the comparator returns b.first, which is true only when b is the empty one, so
    // a real row goes before an empty iteration.
    std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) {
        if (a.second.net != b.second.net)
            return a.second.net > b.second.net;
        if (a.first != b.first)
            return b.first;
        // Empty rows all carry iteration 0, so their order among themselves does not matter.
        return a.second.iteration < b.second.iteration;
    });
    std::vector<LossSummary::Row> out;
    for (const auto &[empty, row] : all)
        out.push_back(row);
    return out;
}

} // namespace

class TestLossSummary : public QObject
{
    Q_OBJECT

private slots:
    void bases_data()
    {
        QTest::addColumn<qint32>("occurrence");
        QTest::addColumn<QStringList>("expected");

        // Aggregate sums each iteration: 30 + 50 + 50 = 130.00 with Layer 1 + 2 + 3 = 6.00;
        // iteration 2 nets -10 - 5 = -15.00.
        QTest::newRow("aggregate") << 0 << QStringList{"1:130.00:130.00:6.00", "2:-15.00:-15.00:0.00"};
        // The first of two equal events wins; an iteration of negative events gives 0.
        QTest::newRow("occurrence") << 1 << QStringList{"1:50.00:50.00:2.00", "2:0.00:0.00:0.00"};
        QTest::newRow("other value is aggregate") << 2 << QStringList{"1:130.00:130.00:6.00", "2:-15.00:-15.00:0.00"};
    }

    void bases()
    {
        QFETCH(qint32, occurrence);
        QFETCH(QStringList, expected);

        // Rows are in key order, as table requires.
        const LossFile file = table({
            {1, 10, 1, 1, 3000, 100},
            {1, 11, 1, 2, 5000, 200},
            {1, 12, 1, 3, 5000, 300},
            {2, 10, 1, 1, -1000},
            {2, 11, 1, 2, -500},
        });
        const LossSummary summary(select(occurrence), file);
        QCOMPARE(rowsOf(summary, true), expected);
    }

    // Rows with model id 0 or event id 0 add into the iteration's row on both
    // bases; meta values are no part of an event, the date is.
    void zeroIdRows_data()
    {
        QTest::addColumn<qint32>("occurrence");
        QTest::newRow("aggregate") << 0;
        QTest::newRow("occurrence") << 1;
    }

    void zeroIdRows()
    {
        QFETCH(qint32, occurrence);

        // Iteration 1: the model-0 row adds 7.00 and 0.07 to event 1's 3.00 and 0.03, giving 10.00
        // and 0.10 on both bases.
        const LossFile file = table({
            {1, 10, 0, 5, 700, 7},    // model id 0
            {1, 10, 1, 1, 300, 3},
            {2, 10, 1, 0, 200},       // event id 0 between two rows of one event
            {2, 10, 1, 4, 100},
            {2, 10, 1, 4, 100, 0, 9}, // same event, other meta value
            {2, 11, 1, 4, 250},       // same ids on another date: another event
        });
        const LossSummary summary(select(occurrence), file);
        // Iteration 2: 2.00 with event id 0, then events of 2.00 and 2.50.
        const QString second = occurrence == 1 ? QStringLiteral("2:4.50:4.50:0.00") : QStringLiteral("2:6.50:6.50:0.00");
        QCOMPARE(rowsOf(summary, true), (QStringList{QStringLiteral("1:10.00:10.00:0.10"), second}));
    }

    void equalNetsRankByIteration()
    {
        const LossFile file = table({{2, 1, 1, 1, 500}, {3, 1, 1, 1, 900}, {5, 1, 1, 1, 500}, {7, 1, 1, 1, 500}});
        const LossSummary summary(select(0), file);
        // Iterations 2, 5 and 7 share 5.00 and follow in rising iteration.
        QCOMPARE(rowsOf(summary), (QStringList{"3:9.00", "2:5.00", "5:5.00", "7:5.00"}));
        // Past the end: an all-zero row.
        const LossSummary::Row past = summary.row(summary.rowCount());
        QCOMPARE(past.iteration, qint64(0));
        QCOMPARE(past.net, HNDecimal());
        for (HNDecimal v : past.values)
            QCOMPARE(v, HNDecimal());
    }

    void net_data()
    {
        QTest::addColumn<QList<int>>("add");
        QTest::addColumn<QList<int>>("subtract");
        QTest::addColumn<QString>("net");

        // The single row has Subject 10.00 and Layer 3.00.
        QTest::newRow("subject") << QList<int>{LossFile::Subject} << QList<int>{} << "10.00";
        QTest::newRow("subject less layer") << QList<int>{LossFile::Subject} << QList<int>{LossFile::Layer} << "7.00";
        QTest::newRow("both added") << QList<int>{LossFile::Subject, LossFile::Layer} << QList<int>{} << "13.00";
        // Layer is both added and subtracted: 10 + 3 - 3 = 10.00.
        QTest::newRow("in add and subtract cancels")
            << QList<int>{LossFile::Subject, LossFile::Layer} << QList<int>{LossFile::Layer} << "10.00";
        QTest::newRow("nothing") << QList<int>{} << QList<int>{} << "0.00";
    }

    void net()
    {
        QFETCH(QList<int>, add);
        QFETCH(QList<int>, subtract);
        QFETCH(QString, net);

        LossSummary::Select s = select(0);
        // select always adds Subject, so add is cleared before the row's own columns go in.
        s.add.clear();
        for (int c : add)
            s.add.insert(LossFile::LossColumn(c));
        for (int c : subtract)
            s.subtract.insert(LossFile::LossColumn(c));
        const LossSummary summary(s, table({{1, 1, 1, 1, 1000, 300}}));
        QCOMPARE(summary.row(0).net.toString(), net);
    }

    // Iterations 1..N with net = iteration, so the row at index k is
    // iteration N - k; a missing row reads 0.
    void returnPeriodIndex_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("index"); // -1: no row

        // With N 10 and p 5 the index is 10 / 5 - 1 = 1, iteration 9, a net of 9 hundredths.
        QTest::newRow("N 10, p 5") << 10 << 5 << 1;
        QTest::newRow("N 10, p 2") << 10 << 2 << 4;
        QTest::newRow("N 10, p 10") << 10 << 10 << 0;
        QTest::newRow("N 10, p 1") << 10 << 1 << 9;
        // A period above N reads the top row, index 0.
        QTest::newRow("N 10, p 20 above N") << 10 << 20 << 0;
        QTest::newRow("N 10, p 11 above N") << 10 << 11 << 0;
        // A period of 0 or below reads no row and gives 0, even at the most negative int.
        QTest::newRow("N 10, p 0") << 10 << 0 << -1;
        QTest::newRow("N 10, p -5") << 10 << -5 << -1;
        QTest::newRow("N 10, p most negative") << 10 << std::numeric_limits<int>::min() << -1;
        QTest::newRow("N 15, p 3: one below floor(N/p) - 1") << 15 << 3 << 3;
        QTest::newRow("N 15, p 5") << 15 << 5 << 2;
        QTest::newRow("N 1000, p 100") << 1000 << 100 << 9;
        QTest::newRow("N 1000, p 3") << 1000 << 3 << 332;
        QTest::newRow("N 1000, p 1000") << 1000 << 1000 << 0;
        // The largest int is above N and reads the top row.
        QTest::newRow("N 1000, p max int") << 1000 << std::numeric_limits<int>::max() << 0;
    }

    void returnPeriodIndex()
    {
        QFETCH(int, n);
        QFETCH(int, period);
        QFETCH(int, index);

        // Subject is i and Layer -i hundredths, with only Subject added, so the row at index k has
        // net n - k and Layer -(n - k).
        LossFile file(n);
        for (int i = 1; i <= n; ++i) {
            LossFile::Row row;
            row.header = {i, 1, 1, 1};
            row.loss[LossFile::Subject] = HNDecimal::fromCount(i);
            row.loss[LossFile::Layer] = HNDecimal::fromCount(-i);
            file.append(row);
        }
        // Only Layer is reported, and the period maps are read at the one period asked for.
        const LossSummary summary(select(0, {LossFile::Layer}, {period}), file);
        const qint64 expected = index < 0 ? 0 : n - index;
        QCOMPARE(summary.returnPeriodNet().at(period).count(), expected);
        QCOMPARE(summary.columnReturnPeriod().at(LossFile::Layer).at(period).count(), -expected);
    }

    // An iteration without rows has a net of 0 and ranks as such: after the
    // rows of net 0 or more, before the negative ones. The return periods
    // read that ranking; the rows themselves stay as they are.
    void emptyIterationsRankAtZero_data()
    {
        QTest::addColumn<qint32>("occurrence");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("expected"); // the nets at periods 1, 2, 4, 5, 10, 20, 25
        QTest::addColumn<quint64>("emptyBegin");

        // 8 5 4 3 2 1, then four empty years.
        QTest::newRow("all positive") << 0 << 10 << "1:5 3:3 5:8 6:1 9:2 10:4"
                                      << "0.00 2.00 5.00 5.00 8.00 8.00 8.00" << quint64(6);
        // 9 6 0, three empty years (ranks 3 to 5), then -1 -1 -2 ... -13.
        const QString mixed = QStringLiteral("1:-1 2:9 4:-2 5:-3 6:0 7:-4 8:-5 10:-6 11:-7 12:6 13:-8 14:-9 "
                                             "15:-10 17:-11 18:-12 19:-13 20:-1");
        // Iterations 3, 9 and 16 have no rows; emptyBegin is 3 because only 9, 6 and 0 rank above
        // them.
        QTest::newRow("mixed, aggregate") << 0 << 20 << mixed << "-13.00 -3.00 0.00 0.00 6.00 9.00 9.00"
                                          << quint64(3);
        // An iteration of negative events nets 0 on the occurrence basis.
        QTest::newRow("mixed, occurrence") << 1 << 20 << mixed << "0.00 0.00 0.00 0.00 6.00 9.00 9.00"
                                           << quint64(17);
        // Zero-id rows count on both bases: 8, 0 (iteration 5 on the
        // occurrence basis), five empty years, then -1 (aggregate) -2 -3 -4.
        const QString zeroIds = QStringLiteral("1:8 2:-3:z 3:-4:z 5:-1 6:-2:z");
        QTest::newRow("zero ids, aggregate") << 0 << 10 << zeroIds << "-4.00 0.00 0.00 0.00 8.00 8.00 8.00"
                                             << quint64(1);
        // Model-0 rows stay negative on the occurrence basis, so only iteration 5 moves, to 0, and
        // emptyBegin rises from 1 to 2.
        QTest::newRow("zero ids, occurrence") << 1 << 10 << zeroIds << "-4.00 0.00 0.00 0.00 8.00 8.00 8.00"
                                              << quint64(2);
        // Four empty years, then -1 -2 -3 -4 -5 -8.
        QTest::newRow("all negative") << 0 << 10 << "1:-5 3:-3 5:-8 6:-1 9:-2 10:-4"
                                      << "-8.00 -1.00 0.00 0.00 0.00 0.00 0.00" << quint64(0);
        // Ranks 1 to 998 are empty.
        QTest::newRow("more periods than rows") << 0 << 1000 << "1:5 500:-7"
                                                << "-7.00 0.00 0.00 0.00 0.00 0.00 0.00" << quint64(1);
        // Rows of iterations beyond the count leave no empty iteration.
        QTest::newRow("rows beyond the count") << 0 << 10 << "1:-1 3:2 5:-3 7:4 9:-5 11:6 12:-7 13:8 14:-9 15:1 16:3 17:-2"
                                               << "-5.00 2.00 6.00 6.00 8.00 8.00 8.00" << quint64(6);
    }

    void emptyIterationsRankAtZero()
    {
        QFETCH(qint32, occurrence);
        QFETCH(int, n);
        QFETCH(QString, rows);
        QFETCH(QString, expected);
        QFETCH(quint64, emptyBegin);

        const std::set<int> periods{1, 2, 4, 5, 10, 20, 25};
        LossSummary::Select s = select(occurrence, {LossFile::Subject, LossFile::Premium}, periods);
        // The net is Subject less Premium, which years sets up to give the stated net; both
        // columns are reported.
        s.subtract = {LossFile::Premium};
        const LossFile file = years(rows, n);
        const LossSummary summary(s, file);

        QStringList nets;
        for (int p : periods)
            nets << summary.returnPeriodNet().at(p).toString();
        QCOMPARE(nets.join(QLatin1Char(' ')), expected);

        QCOMPARE(summary.emptyBegin(), emptyBegin);
        const std::vector<LossSummary::Row> ranked = allIterationsRanked(summary, n);
        // emptyEnd less emptyBegin is the number of empty iterations, the padding that
        // allIterationsRanked adds.
        QCOMPARE(summary.emptyEnd(), emptyBegin + (ranked.size() - summary.rowCount()));
        // The loop runs one past the ranking, where rankedRow must also give an all-zero row.
        for (quint64 i = 0; i <= ranked.size(); ++i) {
            const LossSummary::Row expectedRow = i < ranked.size() ? ranked[i] : LossSummary::Row();
            const LossSummary::Row row = summary.rankedRow(i);
            QCOMPARE(row.iteration, expectedRow.iteration);
            QCOMPARE(row.net, expectedRow.net);
            QVERIFY(row.values == expectedRow.values);
        }
        for (int p : periods) {
            // Index floor(N/p) - 1 for these periods, the largest beyond N.
            const size_t k = p > n ? 0 : size_t(n / p - 1);
            QCOMPARE(summary.returnPeriodNet().at(p), ranked[k].net);
            QCOMPARE(summary.columnReturnPeriod().at(LossFile::Subject).at(p), ranked[k].values[LossFile::Subject]);
            QCOMPARE(summary.columnReturnPeriod().at(LossFile::Premium).at(p), ranked[k].values[LossFile::Premium]);
        }

        // The rows, which the table and the CSV show, keep their order.
        QStringList order = rowsOf(summary);
        QStringList sorted = order;
        // stable_sort by falling net leaves the list unchanged only if the rows already stand in
        // that order.
        std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
            return a.section(QLatin1Char(':'), 1).toDouble() > b.section(QLatin1Char(':'), 1).toDouble();
        });
        QCOMPARE(order, sorted);
        // One summary row per entry in the text, that is per iteration with rows; empty iterations
        // add none.
        QCOMPARE(summary.rowCount(), quint64(rows.count(QLatin1Char(' ')) + 1));
    }

    // A row of net 0 ranks before an iteration without rows; the period that
    // reads it takes its values.
    void zeroNetRowBeforeEmptyIterations()
    {
        LossSummary::Select s = select(0, {LossFile::Subject, LossFile::Premium}, {2, 3, 4});
        s.subtract = {LossFile::Premium};
        // Ranked: 5, 0 (iteration 4), empty, empty.
        const LossSummary summary(s, years(QStringLiteral("2:5 4:0"), 4));
        // N 4 and p 2 read index 4 / 2 - 1 = 1, iteration 4's row of net 0, so the columns give
        // its Subject and Premium of 1.00 each instead of an empty iteration's zeros.
        QCOMPARE(summary.returnPeriodNet().at(2), HNDecimal());
        QCOMPARE(summary.columnReturnPeriod().at(LossFile::Subject).at(2).toString(), QStringLiteral("1.00"));
        QCOMPARE(summary.columnReturnPeriod().at(LossFile::Premium).at(2).toString(), QStringLiteral("1.00"));
        QCOMPARE(summary.rankedRow(1).iteration, qint64(4));
        // rankedRow(2) is the first empty iteration, with iteration 0 and zero values.
        QCOMPARE(summary.rankedRow(2).iteration, qint64(0));
        QCOMPARE(summary.rankedRow(2).values[LossFile::Subject], HNDecimal());
        QCOMPARE(summary.emptyBegin(), quint64(2));
        QCOMPARE(summary.emptyEnd(), quint64(4));
    }

    // Random tables with gaps and negative nets, on both bases: the periods
    // read the ranking of all iterations.
    void randomRanking_data()
    {
        QTest::addColumn<qint32>("occurrence");
        QTest::newRow("aggregate") << 0;
        QTest::newRow("occurrence") << 1;
    }

    void randomRanking()
    {
        QFETCH(qint32, occurrence);
        const std::set<int> periods{1, 2, 4, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000};
        LossSummary::Select s = select(occurrence, {LossFile::Subject, LossFile::Layer, LossFile::Tax}, periods);
        s.add = {LossFile::Subject};
        // The net is Subject less Layer and Tax, so many nets fall below 0 and the empty years
        // land inside the ranking.
        s.subtract = {LossFile::Layer, LossFile::Tax};
        const LossFile file = randomTable(2000, false);
        const LossSummary summary(s, file);
        const std::vector<LossSummary::Row> ranked = allIterationsRanked(summary, file.iterations());
        QCOMPARE(ranked.size(), size_t(1000));
        // The gaps in randomTable leave more than 100 empty iterations.
        QVERIFY(summary.emptyEnd() - summary.emptyBegin() > 100);
        // Some rows rank after the empty iterations, so negative nets are covered as well.
        QVERIFY(summary.emptyBegin() < summary.rowCount());
        for (int p : periods) {
            // Periods above 1000 read the top row.
            const size_t k = p > 1000 ? 0 : size_t(1000 / p - 1);
            QCOMPARE(summary.returnPeriodNet().at(p), ranked[k].net);
            for (LossFile::LossColumn c : s.columns)
                QCOMPARE(summary.columnReturnPeriod().at(c).at(p), ranked[k].values[c]);
        }
        QVERIFY(ranked.back().net < HNDecimal());
        // Period 1 reads index 999, the last of the thousand, which is negative.
        QCOMPARE(summary.returnPeriodNet().at(1), ranked.back().net);
    }

    // Iterations without rows count in every mean.
    void statistics()
    {
        // Nets 30, 10 and (zero-id) -40 over N = 4: sum 0, squares 2600.
        const LossFile file = table({{1, 1, 1, 1, 3000, 100}, {2, 1, 1, 1, 1000, 300}, {4, 1, 0, 1, -4000}}, 4);
        // On the occurrence basis the model-0 row still counts -40 in full; the deviation divides
        // by N, 2600 / 4 = 650.
        const LossSummary summary(select(1, {LossFile::Layer}, {2, 4, 5}), file);
        QCOMPARE(summary.mean().toString(), QStringLiteral("0.00"));
        QCOMPARE(summary.stdDev().toString(), QStringLiteral("25.50")); // sqrt(650) = 25.495...
        QCOMPARE(summary.columnMean().size(), size_t(1));
        // Layer sums 1.00 + 3.00 over four iterations for a mean of 1.00; squares 1 + 9 over 4 are
        // 2.5, less 1.00 squared gives 1.5; only the reported column has a mean.
        QCOMPARE(summary.columnMean().at(LossFile::Layer).toString(), QStringLiteral("1.00"));
        QCOMPARE(summary.columnStdDev().at(LossFile::Layer).toString(), QStringLiteral("1.22")); // sqrt(1.5)
        // The ranking is 30, 10, an empty 0, -40: p 2 reads index 1, 10.00, whose Layer is 3.00; p
        // 4 reads index 0, and p 5, above N, also reads the top.
        QCOMPARE(summary.returnPeriodNet().at(2).toString(), QStringLiteral("10.00"));
        QCOMPARE(summary.returnPeriodNet().at(4).toString(), QStringLiteral("30.00"));
        QCOMPARE(summary.returnPeriodNet().at(5).toString(), QStringLiteral("30.00"));
        QCOMPARE(summary.columnReturnPeriod().at(LossFile::Layer).at(2).toString(), QStringLiteral("3.00"));
    }

    void emptyFile()
    {
        // An empty file gives zero for every figure, period and column.
        const LossSummary summary(select(0, {LossFile::Subject}, {5, 100}), LossFile(1000));
        QCOMPARE(summary.rowCount(), quint64(0));
        QCOMPARE(summary.mean(), HNDecimal());
        QCOMPARE(summary.stdDev(), HNDecimal());
        QCOMPARE(summary.returnPeriodNet().at(5), HNDecimal());
        QCOMPARE(summary.returnPeriodNet().at(100), HNDecimal());
        QCOMPARE(summary.columnReturnPeriod().at(LossFile::Subject).at(100), HNDecimal());

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.csv"));
        QVERIFY(summary.saveCSV(path));
        QFile csv(path);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // The header names only the reported columns, and no data line follows.
        QCOMPARE(csv.readAll(), QByteArray("Iteration,Net,Subject\n"));
    }

    void refused_data()
    {
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QString>("expected");

        const QString ctx = QStringLiteral("LossSummary::I::init()|");
        QTest::newRow("unsorted") << false << 10 << ctx + "Error: Unsorted LossFile";
        // With both faults, order is checked before the iteration count.
        QTest::newRow("unsorted without iterations") << false << 0 << ctx + "Error: Unsorted LossFile";
        QTest::newRow("no iterations") << true << 0 << ctx + "Error: Interations not specified";
    }

    void refused()
    {
        QFETCH(bool, sorted);
        QFETCH(int, iterations);
        QFETCH(QString, expected);

        const LossFile file = sorted ? table({{1, 1, 1, 1, 100}}, iterations)
                                     : table({{2, 1, 1, 1, 100}, {1, 1, 1, 1, 100}}, iterations);
        QCOMPARE(file.isSorted(), sorted);
        QCOMPARE(thrown(file), expected);
    }

    void csv()
    {
        // Hundredths 5, -123450 and 12345678 print as 0.05, -1234.50 and 123456.78.
        const LossFile file = table({{1, 1, 1, 1, 5, -123450}, {2, 1, 1, 1, -200000, 1}, {3, 1, 1, 1, 12345678}});
        QTemporaryDir dir;

        // The header lists Subject before Layer although the braces name Layer first.
        const LossSummary summary(select(0, {LossFile::Layer, LossFile::Subject}), file);
        const QString path = dir.filePath(QStringLiteral("summary.csv"));
        QVERIFY(summary.saveCSV(path));
        QFile csv(path);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // Rows come in ranking order, 3, 1, 2, as the nets fall.
        QCOMPARE(csv.readAll(), QByteArray("Iteration,Net,Subject,Layer\n"
                                           "3,123456.78,123456.78,0.00\n"
                                           "1,0.05,0.05,-1234.50\n"
                                           "2,-2000.00,-2000.00,0.01\n"));
        // Closed, so the second save to the same path is read from the start.
        csv.close();

        // With no columns the rows carry zero values, and the CSV holds only Iteration and Net.
        const LossSummary bare(select(0, {}), file);
        QCOMPARE(bare.row(0).values[LossFile::Subject], HNDecimal());
        QVERIFY(bare.saveCSV(path));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll(), QByteArray("Iteration,Net\n3,123456.78\n1,0.05\n2,-2000.00\n"));
    }

    void csvUnopenable()
    {
        QTemporaryDir dir;
        const LossSummary summary(select(0), table({{1, 1, 1, 1, 5}}));
        // A missing directory and a path that is itself a directory both make saveCSV return
        // false.
        QVERIFY(!summary.saveCSV(dir.filePath(QStringLiteral("no/such/dir/s.csv"))));
        QVERIFY(!summary.saveCSV(dir.path()));
    }

    // A write that fails part-way reports failure and leaves the earlier file.
    void csvFailedWriteKeepsOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("summary.csv"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old contents\n");
        }

        // 100000 rows make a CSV far past the 4 KiB limit set below, while tiny's stays under it.
        LossFile file(100000);
        for (int i = 1; i <= 100000; ++i) {
            LossFile::Row row;
            row.header = {i, 1, 1, 1};
            row.loss[LossFile::Subject] = HNDecimal::fromCount(i);
            file.append(row);
        }
        const LossSummary summary(select(0), file);
        const LossSummary tiny(select(0), table({{1, 1, 1, 1, 5}}));

        // Files may not grow past 4 KiB while the summary is written.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool tinyWritten = tiny.saveCSV(dir.filePath(QStringLiteral("tiny.csv")));
        const bool written = summary.saveCSV(path);
        // Limit and handler are restored before any QVERIFY, since a failing check returns from
        // the test at once and would leave the limit on for the rest of the run.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        // The small file gets through under the same limit, so the failure comes from the size.
        QVERIFY(tinyWritten);
        QVERIFY(!written);
        QFile csv(path);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll(), QByteArray("old contents\n"));
        // Only the two target files exist, so the failed save leaves no other file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 (QStringList{QStringLiteral("summary.csv"), QStringLiteral("tiny.csv")}));
    }

    // A small summary is only buffered until the save ends, where a full
    // disk refuses it.
    void csvFullDiskKeepsOldFile()
    {
        FullDisk disk;
        if (!disk.ready())
            QSKIP(disk.why());
        const QString path = disk.path(QStringLiteral("summary.csv"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old contents\n");
        }
        const LossSummary summary(select(0), table({{1, 1, 1, 1, 5}, {2, 1, 1, 1, 7}}));
        QVERIFY(disk.fill(0));
        // The old contents survive, and the listing below shows that no other file is left behind.
        QVERIFY(!summary.saveCSV(path));
        QFile csv(path);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll(), QByteArray("old contents\n"));
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList{QStringLiteral("summary.csv")});
        csv.close();
        QVERIFY(disk.release());
        // Once the disk is released the same save succeeds, so the failure came from the disk, not
        // from the summary.
        QVERIFY(summary.saveCSV(path));
    }

    void parallel_data()
    {
        QTest::addColumn<qint32>("occurrence");
        QTest::addColumn<bool>("oneIteration");
        QTest::newRow("aggregate") << 0 << false;
        QTest::newRow("occurrence") << 1 << false;
        QTest::newRow("aggregate, one iteration") << 0 << true;
        QTest::newRow("occurrence, one iteration") << 1 << true;
    }

    // Ranges of iterations on several threads give the rows and figures of
    // one pass on one thread.
    void parallel()
    {
        QFETCH(qint32, occurrence);
        QFETCH(bool, oneIteration);
        const LossFile file = randomTable(5000, oneIteration);
        QVERIFY(file.isSorted());
        LossSummary::Select s = select(occurrence, {LossFile::Subject, LossFile::Layer, LossFile::Tax}, {2, 3, 10, 100, 5000});
        s.subtract = {LossFile::Tax};
        // The one-thread result is the reference the threaded passes must match.
        ZR::LossFileThreads::setThreadCount(1);
        const QString single = everything(LossSummary(s, file));
        // Each piece size runs on five threads; both settings go back to 0 before the comparison,
        // so a failing QCOMPARE does not leave them set for later tests.
        for (size_t piece : {size_t(1), size_t(16 * 40), size_t(0)}) {
            ZR::LossFileThreads::setThreadCount(5);
            ZR::LossFileThreads::setPieceBytes(piece);
            const QString many = everything(LossSummary(s, file));
            ZR::LossFileThreads::setThreadCount(0);
            ZR::LossFileThreads::setPieceBytes(0);
            QCOMPARE(many, single);
        }
        // Enough lines of rows and figures that a match is not trivial.
        QVERIFY(single.count(QLatin1Char('\n')) > (oneIteration ? 5 : 500));
    }

    void moveAssignment()
    {
        LossSummary a(select(0), table({{1, 1, 1, 1, 100}}));
        LossSummary b(select(0), table({{1, 1, 1, 1, 200}, {2, 1, 1, 1, 300}}));
        // a now holds b's rows in place of its own.
        a = std::move(b);
        QCOMPARE(rowsOf(a), (QStringList{"2:3.00", "1:2.00"}));
        // A moved-from summary can be assigned again and then holds the new rows.
        b = LossSummary(select(0), table({{4, 1, 1, 1, 400}}));
        QCOMPARE(rowsOf(b), QStringList{"4:4.00"});
    }
};

QTEST_GUILESS_MAIN(TestLossSummary)
#include "tst_losssummary.moc"
