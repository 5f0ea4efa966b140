#include "workbench/exceedancechart.h"

#include "tests/workbench/lossfixtures.h"
#include "loss/losssummary.h"

#include <QChart>
#include <QLineSeries>
#include <QTest>
#include <QValueAxis>

#include <algorithm>

using ZR::LossFile;
using ZR::LossSummary;

namespace {

LossSummary::Select subjectNet()
{
    LossSummary::Select s;
    s.occurrence = 0;
    s.add = {LossFile::Subject};
    s.columns = {LossFile::Subject};
    s.returnPeriods.insert(ExceedanceChart::Periods.begin(), ExceedanceChart::Periods.end());
    return s;
}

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
        QTest::newRow("10000") << 10000 << QList<qint64>{2000, 1000, 400, 200, 100, 40, 20}
                               << QStringList{"-8,001.00", "-9,001.00", "-9,601.00", "-9,801.00", "-9,901.00",
                                              "-9,961.00", "-9,981.00"};
        QTest::newRow("below 5: all the largest") << 3 << QList<qint64>(7, 1) << QStringList(7, "-3.00");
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
            QCOMPARE(chart.periodText(i), HNDecimal(-net.toDouble()).toString(HNDecimal::Grouped));
        }
        QCOMPARE(chart.aalText(), HNDecimal(-(n + 1) / 2.0).toString(HNDecimal::Grouped));
    }

    void pointCount_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<qint64>("ranks");
        QTest::addColumn<int>("maxPoints");
        QTest::newRow("zoom 1: the width") << 100000 << 500 << 1 << qint64(500) << 500;
        QTest::newRow("zoom 50: a linear share") << 100000 << 500 << 50 << qint64(49747) << 1002;
        QTest::newRow("zoom 100: every rank, two points a pixel") << 100000 << 500 << 100 << qint64(100000) << 1002;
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
        QCOMPARE(points.first(), QPointF(1, -double(n)));
        QCOMPARE(points.last().x(), double(ranks));
        QCOMPARE(points.last().y(), -double(n + 1 - ranks));
        QVERIFY(std::is_sorted(points.begin(), points.end(),
                               [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); }));
        QVERIFY(chart.yMinimum() < -double(n) || n == 1);
        QVERIFY(chart.yMinimum() < chart.yMaximum());
        QVERIFY(chart.xMinimum() < chart.xMaximum());
    }

    // Nets above and below zero with iterations of no loss between them in
    // rank: the decimated curve keeps the drop to zero and the lowest net.
    void decimationKeepsTheExtremes()
    {
        LossFile file(100000);
        LossFile::Row row;
        for (qint32 i = 1; i <= 20000; ++i) {
            row.header = {i, 1, 1, 1};
            row.loss[LossFile::Subject] = HNDecimal::fromCount(i <= 10000 ? 100 : -50000);
            file.append(row);
        }
        const LossSummary summary(subjectNet(), file);
        const ExceedanceChart chart(summary, 100000, 300, 100, 100, {});
        QVERIFY(chart.points().size() <= 602);
        QCOMPARE(chart.yMaximum() - chart.yMinimum(), 501.0 * 1.1);
        QCOMPARE(chart.points().last().y(), 0.0);
    }

    // The placeholder and equal nets: the zero span is widened so the flat
    // curve shows; labels read zero.
    void flatCurves_data()
    {
        QTest::addColumn<qint64>("net");
        QTest::addColumn<QString>("label");
        QTest::newRow("placeholder") << qint64(0) << "0.00";
        QTest::newRow("half a unit") << qint64(50) << "-0.50";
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
        const double y = -double(net) / 100.0;
        for (const QPointF &p : chart.points())
            QCOMPARE(p.y(), y);
        QVERIFY(chart.yMinimum() < y);
        QVERIFY(chart.yMaximum() > y);
    }

    void lines()
    {
        const LossFile file = Fixtures::ramp(1000);
        const LossSummary summary(subjectNet(), file);
        const ExceedanceChart all(summary, 1000, 400, 100, 100, {});
        const QList<ExceedanceChart::Line> &lines = all.lines();
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines[0].orientation, Qt::Horizontal);
        QCOMPARE(lines[0].at, 0.0);
        QCOMPARE(lines[0].colour, QColor(0, 255, 0));
        QCOMPARE(lines[1].style, Qt::DashLine);
        QCOMPARE(lines[1].at, -500.5);
        QCOMPARE(lines[1].colour, QColor(128, 128, 128));
        const QList<QColor> colours{QColor(255, 0, 0),   QColor(0, 255, 0),   QColor(0, 0, 255), QColor(255, 255, 0),
                                    QColor(0, 255, 255), QColor(255, 0, 255), QColor(0, 0, 0)};
        for (int i = 0; i < 7; ++i) {
            const ExceedanceChart::Line &l = lines[2 + i];
            QCOMPARE(l.orientation, Qt::Vertical);
            QCOMPARE(l.at, double(all.periodRank(i)));
            QCOMPARE(l.colour, colours[i]);
            QCOMPARE(l.from, all.yMinimum());
            QCOMPARE(l.to, all.yMaximum());
        }

        ExceedanceChart::Markings some;
        some.zero = false;
        some.periods = {false, true, false, false, false, false, true};
        const ExceedanceChart few(summary, 1000, 400, 100, 100, some);
        QCOMPARE(few.lines().size(), 3);
        QCOMPARE(few.lines()[1].at, 100.0);
        QCOMPARE(few.lines()[2].at, 2.0);

        // The drawn chart holds the same: one curve and the lines, on the ranges.
        std::unique_ptr<QChart> chart(few.chart());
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
