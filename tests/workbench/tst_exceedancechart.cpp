/*
 * Tests ExceedanceChart, which turns a LossSummary's ranked subject nets into plotted points,
 * return-period labels, axis ranges and marker lines. Each test builds a LossFile, from
 * Fixtures::ramp or from runs with empty years, and summarises it with the subjectNet selection.
 * It then constructs the chart from the iteration count, width, zoom and markings. The chart's
 * ranks, points, labels and lines are compared against values worked out apart, chiefly by
 * plottedByRank. In the plot a positive net lies below zero, since every net is shown negated.
 */
#include "workbench/exceedancechart.h"

#include "tests/workbench/lossfixtures.h"
#include "loss/losssummary.h"

#include <QChart>
#include <QLineSeries>
#include <QTest>
#include <QValueAxis>

#include <algorithm>
#include <functional>

using ZR::LossFile;
using ZR::LossSummary;

namespace {

// The selection behind every chart here. It sets occurrence 0, adds and shows Subject, and inserts
// each of the chart's Periods as a return period, so summary.returnPeriodNet() holds a net for
// every period the chart labels.
LossSummary::Select subjectNet()
{
    LossSummary::Select s;
    s.occurrence = 0;
    s.add = {LossFile::Subject};
    s.columns = {LossFile::Subject};
    s.returnPeriods.insert(ExceedanceChart::Periods.begin(), ExceedanceChart::Periods.end());
    return s;
}

// Collects the label of each of the PeriodCount periods in order (periodRanks does the same for
// ranks), so one QCOMPARE checks them all.
QStringList periodTexts(const ExceedanceChart &c)
{
    QStringList out;
    for (int i = 0; i < ExceedanceChart::PeriodCount; ++i)
        out << c.periodText(i);
    return out;
}

QList<qint64> periodRanks(const ExceedanceChart &c)
{
    QList<qint64> out;
    for (int i = 0; i < ExceedanceChart::PeriodCount; ++i)
        out << c.periodRank(i);
    return out;
}

// Runs of consecutive iterations from 1, "count:net" each, the net in
// units; a net of "." leaves the run's iterations without rows.
LossFile runs(const QString &text, qint32 iterations)
{
    // Iterations after the last run, up to iterations, get no rows either.
    LossFile file(iterations);
    LossFile::Row row;
    qint32 iteration = 1;
    for (const QString &run : text.split(QLatin1Char(' '))) {
        const int count = run.section(QLatin1Char(':'), 0, 0).toInt();
        const QString net = run.section(QLatin1Char(':'), 1);
        // The iteration advances on every pass, rows or not: "2:5 1:. 1:-3" puts 5.00 at
        // iterations 1 and 2, nothing at 3 and -3.00 at 4.
        for (int i = 0; i < count; ++i, ++iteration) {
            if (net == QLatin1String("."))
                continue;
            row.header = {iteration, 1, 1, 1};
            // Nets are given in units and stored as hundredths: "-30000" becomes
            // fromCount(-3000000), which the summary reads back as -30000.00.
            row.loss[LossFile::Subject] = HNDecimal::fromCount(net.toLongLong() * 100);
            file.append(row);
        }
    }
    return file;
}

// What the chart plots at each rank, worked out apart: every iteration's
// net, 0 for those without rows, largest first, negated.
QList<double> plottedByRank(const QString &text)
{
    QList<double> nets;
    for (const QString &run : text.split(QLatin1Char(' '))) {
        const QString net = run.section(QLatin1Char(':'), 1);
        // Appends one copy of the net per iteration of the run, or 0.0 for a run without rows.
        // Iterations past the text are not counted, hence the size check in curveNeverRises.
        nets.append(QList<double>(run.section(QLatin1Char(':'), 0, 0).toInt(),
                                  net == QLatin1String(".") ? 0.0 : net.toDouble()));
    }
    // Sorting largest first and then negating puts the plotted value for rank r at index r - 1:
    // "1:5 1:. 1:-3" gives 5, 0, -3, then -5, 0, 3.
    std::sort(nets.begin(), nets.end(), std::greater<double>());
    for (double &net : nets)
        net = -net;
    return nets;
}

} // namespace

class TestExceedanceChart : public QObject
{
    Q_OBJECT

private slots:
    // Iteration i has the net i, so rank r holds the net N + 1 - r.
    void returnPeriods_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QList<qint64>>("ranks");
        QTest::addColumn<QStringList>("labels");
        // Each rank is n divided by 5, 10, 25, 50, 100, 250 and 500 in turn; rank 2000 holds the
        // net 10000 + 1 - 2000 = 8001, labelled -8,001.00.
        QTest::newRow("10000") << 10000 << QList<qint64>{2000, 1000, 400, 200, 100, 40, 20}
                               << QStringList{"-8,001.00", "-9,001.00", "-9,601.00", "-9,801.00", "-9,901.00",
                                              "-9,961.00", "-9,981.00"};
        // With 3 iterations every period exceeds n, so each rank is held at 1, where the largest
        // net, 3, stands.
        QTest::newRow("below 5: all the largest") << 3 << QList<qint64>(7, 1) << QStringList(7, "-3.00");
        // 60 / 25 = 2.4 and 60 / 50 = 1.2 are truncated to 2 and 1, and longer periods stay at
        // rank 1; rank 12 holds 60 + 1 - 12 = 49.
        QTest::newRow("between periods") << 60 << QList<qint64>{12, 6, 2, 1, 1, 1, 1}
                                         << QStringList{"-49.00", "-55.00", "-59.00", "-60.00", "-60.00", "-60.00",
                                                        "-60.00"};
    }

    void returnPeriods()
    {
        QFETCH(int, n);
        QFETCH(QList<qint64>, ranks);
        QFETCH(QStringList, labels);
        const LossFile file = Fixtures::ramp(n);
        const LossSummary summary(subjectNet(), file);
        const ExceedanceChart chart(summary, n, 800, 100, 100, {});
        QCOMPARE(periodRanks(chart), ranks);
        QCOMPARE(periodTexts(chart), labels);
        // The labels read as the summary's own return-period rows.
        for (int i = 0; i < ExceedanceChart::PeriodCount; ++i) {
            const HNDecimal net = summary.returnPeriodNet().at(ExceedanceChart::Periods[size_t(i)]);
            // The chart's label is the summary's own return-period net, negated and grouped.
            QCOMPARE(chart.periodText(i), HNDecimal(-net.toDouble()).toString(HNDecimal::Grouped));
        }
        // The ramp's nets 1..n average (n + 1) / 2, and the AAL label shows that negated: for n =
        // 60 it reads -30.50.
        QCOMPARE(chart.aalText(), HNDecimal(-(n + 1) / 2.0).toString(HNDecimal::Grouped));
    }

    void pointCount_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<qint64>("ranks");
        QTest::addColumn<int>("maxPoints");
        // At zoom 1 the chart spans as many ranks as the width has pixels.
        QTest::newRow("zoom 1: the width") << 100000 << 500 << 1 << qint64(500) << 500;
        // 49747 equals 500 + (100000 - 500) × 49 / 99 rounded down, the share 49 / 99 of the way
        // from the width at zoom 1 to every rank at zoom 100.
        QTest::newRow("zoom 50: a linear share") << 100000 << 500 << 50 << qint64(49747) << 1002;
        // All 100000 ranks fit in at most 1002 points, about two for each of the 500 pixels.
        QTest::newRow("zoom 100: every rank, two points a pixel") << 100000 << 500 << 100 << qint64(100000) << 1002;
        // The rank count never exceeds the iterations: here it is 300 under an 800-pixel width.
        QTest::newRow("narrower file than the view") << 300 << 800 << 1 << qint64(300) << 300;
        QTest::newRow("one iteration") << 1 << 800 << 100 << qint64(1) << 1;
    }

    void pointCount()
    {
        QFETCH(int, n);
        QFETCH(int, width);
        QFETCH(int, zoom);
        QFETCH(qint64, ranks);
        QFETCH(int, maxPoints);
        const LossFile file = Fixtures::ramp(n);
        const LossSummary summary(subjectNet(), file);
        const ExceedanceChart chart(summary, n, width, zoom, 100, {});
        QCOMPARE(chart.rankCount(), ranks);
        const QList<QPointF> &points = chart.points();
        QVERIFY2(points.size() <= maxPoints, qPrintable(QString::number(points.size())));
        // Rank 1 holds the largest net, n, plotted negated.
        QCOMPARE(points.first(), QPointF(1, -double(n)));
        QCOMPARE(points.last().x(), double(ranks));
        // The last point is the last rank shown: at zoom 1 with n = 100000 that is rank 500, whose
        // net 99501 is plotted as -99501.
        QCOMPARE(points.last().y(), -double(n + 1 - ranks));
        QVERIFY(std::is_sorted(points.begin(), points.end(),
                               [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); }));
        // The y range leaves room below the lowest point; with a single iteration that margin is
        // not required.
        QVERIFY(chart.yMinimum() < -double(n) || n == 1);
        QVERIFY(chart.yMinimum() < chart.yMaximum());
        QVERIFY(chart.xMinimum() < chart.xMaximum());
    }

    // Negative nets rank below the iterations without rows, which stand at 0:
    // the net never rises from one rank to the next (the plotted amount, its
    // negation, never falls), at any zoom, and the labels read that curve.
    void curveNeverRises_data()
    {
        QTest::addColumn<QString>("years");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("zoom");

        // Loss years of +70,000, then empty years, then premium years of -30,000.
        const QString report = QStringLiteral("1000:70000 2999:. 6001:-30000");
        // 6000 pixels at two points each can hold all 10000 ranks; the 300-pixel rows force
        // decimation.
        QTest::newRow("report, every rank") << report << 6000 << 100;
        QTest::newRow("report, two points a pixel") << report << 300 << 100;
        QTest::newRow("report, zoom 50") << report << 300 << 50;
        // At zoom 1 only the first 300 ranks are shown, all of them in the loss years.
        QTest::newRow("report, zoom 1") << report << 300 << 1;
        QTest::newRow("all positive") << QStringLiteral("6000:5 4000:.") << 300 << 100;
        QTest::newRow("all negative") << QStringLiteral("4000:. 6000:-5") << 300 << 100;
        // Rows holding a net of 0 tie with the empty years at 0 on the curve.
        QTest::newRow("rows of 0 beside empty years") << QStringLiteral("1000:9 2000:0 3000:. 4000:-3") << 300 << 100;
        QTest::newRow("one empty year") << QStringLiteral("5000:2 1:. 4999:-2") << 300 << 100;
        // Every iteration has a row, so no empty years separate the positive and negative nets.
        QTest::newRow("no empty year") << QStringLiteral("5000:2 5000:-2") << 300 << 100;
    }

    void curveNeverRises()
    {
        QFETCH(QString, years);
        QFETCH(int, width);
        QFETCH(int, zoom);
        // The run counts in each row add up to n, which the size check below confirms.
        const qint32 n = 10000;
        const LossFile file = runs(years, n);
        const LossSummary summary(subjectNet(), file);
        const ExceedanceChart chart(summary, n, width, zoom, 100, {});
        const QList<double> expected = plottedByRank(years);
        QCOMPARE(expected.size(), n);

        const QList<QPointF> &points = chart.points();
        QCOMPARE(points.first().x(), 1.0);
        QCOMPARE(points.last().x(), double(chart.rankCount()));
        for (qsizetype i = 0; i < points.size(); ++i) {
            const QPointF &p = points[i];
            // Every point lies exactly on the reference curve at its rank, so decimation may drop
            // ranks but never moves a value.
            QCOMPARE(p.y(), expected[qsizetype(p.x()) - 1]);
            // From the second point on, the rank rises and the plotted value never falls.
            if (i > 0) {
                QVERIFY2(p.x() >= points[i - 1].x(), qPrintable(QString::number(i)));
                QVERIFY2(p.y() >= points[i - 1].y(), qPrintable(QString::number(p.x())));
            }
        }
        // Both ends of the run of empty years stay on the curve.
        QList<double> ranks;
        for (const QPointF &p : points)
            ranks << p.x();
        // Both ends of the empty run, emptyBegin + 1 and emptyEnd, must be among the plotted
        // ranks; a summary without empty years skips this check.
        if (summary.emptyEnd() > summary.emptyBegin()) {
            for (quint64 r : {summary.emptyBegin() + 1, summary.emptyEnd()}) {
                // Ranks past rankCount are not plotted at all, as at zoom 1, so only the ends that
                // are shown are required.
                if (qint64(r) <= chart.rankCount())
                    QVERIFY2(ranks.contains(double(r)), qPrintable(QString::number(r)));
            }
        }
        for (int i = 0; i < ExceedanceChart::PeriodCount; ++i) {
            // Each period label must read the reference value at that period's rank.
            const double amount = expected[chart.periodRank(i) - 1];
            QCOMPARE(chart.periodText(i), HNDecimal(amount).toString(HNDecimal::Grouped));
        }
    }

    // The report's file: "1 in 5" reads an empty year ("1 in 10" the
    // 1000th and smallest loss year), and the curve meets 0 at rank 1001
    // and leaves it after rank 3999.
    void reportedFile()
    {
        const LossFile file = runs(QStringLiteral("1000:70000 2999:. 6001:-30000"), 10000);
        const LossSummary summary(subjectNet(), file);
        const ExceedanceChart chart(summary, 10000, 300, 100, 100, {});
        // The 1 in 5 rank, 10000 / 5 = 2000, falls in the empty years at ranks 1001 to 3999, so it
        // reads 0.00.
        QCOMPARE(chart.periodText(0), QStringLiteral("0.00"));
        // The 1 in 10 rank, 1000, is the last of the 70000 years.
        QCOMPARE(chart.periodText(1), QStringLiteral("-70,000.00"));
        const QList<QPointF> &points = chart.points();
        // These are the steps into and out of the empty run: 70000 to 0 between ranks 1000 and
        // 1001, and 0 to -30000 (plotted 30000) between ranks 3999 and 4000.
        for (const QPointF &corner : {QPointF(1000, -70000), QPointF(1001, 0), QPointF(3999, 0), QPointF(4000, 30000)})
            QVERIFY(points.contains(corner));
        QCOMPARE(points.last(), QPointF(10000, 30000));
        // The table keeps one row per year with rows, largest net first.
        QCOMPARE(summary.rowCount(), quint64(7001));
        // Rows are indexed from 0: indices 0 to 999 hold the 70000 years, so index 1000 is the
        // first -30000 row.
        QCOMPARE(summary.row(1000).net.toString(), QStringLiteral("-30000.00"));
    }

    // Nets above and below zero with iterations of no loss between them in
    // rank: the decimated curve keeps the drop to zero, the drop from it and
    // the lowest net.
    void decimationKeepsTheExtremes()
    {
        LossFile file(100000);
        LossFile::Row row;
        // Iterations 1 to 10000 get a net of 1.00 and 10001 to 20000 a net of -500.00; the other
        // 80000 have no rows and rank between them at 0.
        for (qint32 i = 1; i <= 20000; ++i) {
            row.header = {i, 1, 1, 1};
            row.loss[LossFile::Subject] = HNDecimal::fromCount(i <= 10000 ? 100 : -50000);
            file.append(row);
        }
        const LossSummary summary(subjectNet(), file);
        const ExceedanceChart chart(summary, 100000, 300, 100, 100, {});
        // 300 pixels at two points each, with room for two more.
        QVERIFY(chart.points().size() <= 602);
        // The plotted values run from -1 to 500, a span of 501, and the y range is that span times
        // 1.1.
        QCOMPARE(chart.yMaximum() - chart.yMinimum(), 501.0 * 1.1);
        // Ranks 10000 and 10001 mark the drop to zero; ranks 90000 and 90001 mark the drop from
        // zero to the lowest net, plotted 500.
        for (const QPointF &corner : {QPointF(10000, -1), QPointF(10001, 0), QPointF(90000, 0), QPointF(90001, 500)})
            QVERIFY(chart.points().contains(corner));
        QCOMPARE(chart.points().last(), QPointF(100000, 500));
    }

    // The placeholder and equal nets: the zero span is widened so the flat
    // curve shows; labels read zero.
    void flatCurves_data()
    {
        QTest::addColumn<qint64>("net");
        QTest::addColumn<QString>("label");
        // A net of 0 writes no rows at all, leaving only iterations without rows.
        QTest::newRow("placeholder") << qint64(0) << "0.00";
        // 50 hundredths is a net of 0.50, plotted -0.50.
        QTest::newRow("half a unit") << qint64(50) << "-0.50";
        // -250000 hundredths is -2500.00, shown as the positive 2,500.00.
        QTest::newRow("equal losses") << qint64(-250000) << "2,500.00";
    }

    void flatCurves()
    {
        QFETCH(qint64, net);
        QFETCH(QString, label);
        LossFile file(10000);
        if (net != 0) {
            LossFile::Row row;
            for (qint32 i = 1; i <= 10000; ++i) {
                row.header = {i, 1, 1, 1};
                row.loss[LossFile::Subject] = HNDecimal::fromCount(net);
                file.append(row);
            }
        }
        const LossSummary summary(subjectNet(), file);
        const ExceedanceChart chart(summary, 10000, 640, 100, 100, {});
        QCOMPARE(periodTexts(chart), QStringList(7, label));
        QCOMPARE(chart.aalText(), label);
        // Counts are hundredths and the plot negates them: -250000 gives y = 2500.
        const double y = -double(net) / 100.0;
        for (const QPointF &p : chart.points())
            QCOMPARE(p.y(), y);
        // Every point shares one y, yet the y range still surrounds it.
        QVERIFY(chart.yMinimum() < y);
        QVERIFY(chart.yMaximum() > y);
    }

    void lines()
    {
        const LossFile file = Fixtures::ramp(1000);
        const LossSummary summary(subjectNet(), file);
        const ExceedanceChart all(summary, 1000, 400, 100, 100, {});
        const QList<ExceedanceChart::Line> &lines = all.lines();
        // The default markings give nine lines: the zero line, one dashed line and one vertical
        // line per period.
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines[0].orientation, Qt::Horizontal);
        QCOMPARE(lines[0].at, 0.0);
        QCOMPARE(lines[0].colour, QColor(0, 255, 0));
        QCOMPARE(lines[1].style, Qt::DashLine);
        // -500.5 is the negated mean net of ramp(1000), -(1000 + 1) / 2, the value the AAL label
        // reads.
        QCOMPARE(lines[1].at, -500.5);
        QCOMPARE(lines[1].colour, QColor(128, 128, 128));
        const QList<QColor> colours{QColor(255, 0, 0),   QColor(0, 255, 0),   QColor(0, 0, 255), QColor(255, 255, 0),
                                    QColor(0, 255, 255), QColor(255, 0, 255), QColor(0, 0, 0)};
        for (int i = 0; i < 7; ++i) {
            const ExceedanceChart::Line &l = lines[2 + i];
            QCOMPARE(l.orientation, Qt::Vertical);
            // Each period line stands at its period's rank and spans the full y range.
            QCOMPARE(l.at, double(all.periodRank(i)));
            QCOMPARE(l.colour, colours[i]);
            QCOMPARE(l.from, all.yMinimum());
            QCOMPARE(l.to, all.yMaximum());
        }

        ExceedanceChart::Markings some;
        some.zero = false;
        // Only the second and seventh periods keep their lines, at ranks 1000 / 10 = 100 and 1000
        // / 500 = 2.
        some.periods = {false, true, false, false, false, false, true};
        const ExceedanceChart few(summary, 1000, 400, 100, 100, some);
        // With the zero line off, three lines remain, and the two chosen periods sit at indices 1
        // and 2.
        QCOMPARE(few.lines().size(), 3);
        QCOMPARE(few.lines()[1].at, 100.0);
        QCOMPARE(few.lines()[2].at, 2.0);

        // The drawn chart holds the same: one curve and the lines, on the ranges.
        std::unique_ptr<QChart> chart(few.chart());
        // Four series: the curve first, then one for each of the three lines.
        QCOMPARE(chart->series().size(), 4);
        auto *curve = qobject_cast<QLineSeries *>(chart->series().first());
        QCOMPARE(curve->count(), few.points().size());
        auto *x = qobject_cast<QValueAxis *>(chart->axes(Qt::Horizontal).first());
        auto *y = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).first());
        QCOMPARE(x->titleText(), QStringLiteral("Rank Order"));
        QCOMPARE(y->titleText(), QStringLiteral("Loss"));
        QCOMPARE(x->min(), few.xMinimum());
        QCOMPARE(x->max(), few.xMaximum());
        QCOMPARE(y->min(), few.yMinimum());
        QCOMPARE(y->max(), few.yMaximum());
        QVERIFY(!chart->legend()->isVisible());
    }
};

QTEST_MAIN(TestExceedanceChart)
#include "tst_exceedancechart.moc"
