/*
 * Works out an exceedance curve once, in the constructor, from a loss summary and the view's zoom,
 * and stores the result in the private I. The constructor picks how many ranks to show and samples
 * the ranked nets into points. It then pads the axis ranges, reads the AAL and return-period
 * amounts, and lays out the marker lines. The accessors return these stored values. chart() only
 * draws them, and each call builds a new QChart that the caller owns.
 */
#include "workbench/exceedancechart.h"

#include "framework/core/hndecimal.h"
#include "loss/losssummary.h"

#include <QChart>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

const std::array<QColor, ExceedanceChart::PeriodCount> PeriodColours{
    QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 0),
    QColor(0, 255, 255), QColor(255, 0, 255), QColor(0, 0, 0)};
constexpr int LabelFlags = HNDecimal::Grouped;

// The chart shows losses as positive amounts.
HNDecimal shown(HNDecimal net)
{
    // count() is read as hundredths and negated, so a net whose count is -123456 shows as 1234.56.
    return HNDecimal(-(double(net.count()) / 100.0));
}

double plotted(HNDecimal net)
{
    // The same positive amount as shown(), but as a plain double for the chart's y values.
    return -(double(net.count()) / 100.0);
}

// About five ticks at round steps (1, 2 or 5 times a power of ten), so that
// the axis labels read as amounts and ranks rather than as fractions.
double tickStep(double span)
{
    // For example, a span of 730 gives a raw step of 146, a magnitude of 100 and f = 1.46, so the
    // step is 100. A zero, negative or non-finite span falls back to 1.
    const double raw = span / 5.0;
    if (!(raw > 0) || !std::isfinite(raw))
        return 1.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / magnitude;
    return (f < 1.5 ? 1.0 : f < 3.5 ? 2.0 : f < 7.5 ? 5.0 : 10.0) * magnitude;
}

void setTicks(QValueAxis *axis, double span, double smallest)
{
    // smallest keeps steps from getting too fine: 1 keeps rank ticks whole and 0.01 keeps loss
    // ticks to cents. With anchor 0, the ticks fall on multiples of the step.
    const double step = std::max(tickStep(span), smallest);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0.0);
    axis->setTickInterval(step);
    axis->setLabelFormat(step >= 1.0 ? QStringLiteral("%.0f") : QStringLiteral("%.2f"));
}

} // namespace

// Everything the constructor works out. periodRanks and periodAmounts are indexed like Periods.
class ExceedanceChart::I
{
public:
    qint64 ranks = 0;
    QList<QPointF> points;
    double xMin = 0;
    double xMax = 0;
    double yMin = 0;
    double yMax = 0;
    HNDecimal aal;
    std::array<qint64, PeriodCount> periodRanks{};
    std::array<HNDecimal, PeriodCount> periodAmounts{};
    QList<Line> lines;
};

ExceedanceChart::ExceedanceChart(const ZR::LossSummary &summary, qint32 iterations, int width, int zoom,
                                 int zoomMaximum, const Markings &markings)
    : d(std::make_unique<I>())
{
    // A negative iteration count is treated as 0.
    const qint64 n = std::max<qint32>(iterations, 0);
    const qint64 w = std::max(width, 1);

    // A linear share between width ranks and all of them, never past the last.
    const double share = zoomMaximum > 1 ? double(zoom - 1) / double(zoomMaximum - 1) : 1.0;
    // For example, with w = 800, n = 100000 and zoom 4 of 10, share = 3/9 and count = 800 +
    // 33066.67, which is cut to 33866. Zoom 1 gives 800 ranks and zoom 10 gives all of them.
    const qint64 count = qint64(double(w) + share * double(n - w));
    // Never more than n, and at least 1 when there are any iterations. Zero iterations give 0
    // ranks.
    d->ranks = std::max<qint64>(std::min(count, n), n > 0 ? 1 : 0);

    auto point = [&summary](qint64 rank) {
        // Ranks count from 1, while rankedRow takes a 0-based index.
        return QPointF(double(rank), plotted(summary.rankedRow(quint64(rank - 1)).net));
    };
    // At two points or fewer per pixel, every rank is plotted.
    if (d->ranks <= 2 * w) {
        d->points.reserve(d->ranks);
        for (qint64 r = 1; r <= d->ranks; ++r)
            d->points.append(point(r));
    } else {
        // The ranked nets fall, so within each share the extremes lie at its
        // ends; the corners where the run of iterations without rows begins
        // and ends are kept as well.
        std::array<qint64, 2> corners{0, 0};
        // The corners stay 0 when there is no empty run, and 0 never passes the corner > first
        // test, since first is at least 1.
        if (summary.emptyEnd() > summary.emptyBegin()) {
            corners[0] = qint64(std::min<quint64>(summary.emptyBegin(), quint64(d->ranks)));
            corners[1] = qint64(std::min<quint64>(summary.emptyEnd(), quint64(d->ranks)));
        }
        d->points.reserve(2 * w + 4);
        for (qint64 b = 0; b < w; ++b) {
            // The shares are contiguous and cover 1 to ranks. For example, 10 ranks over w = 4
            // give 1–2, 3–5, 6–7 and 8–10.
            const qint64 first = 1 + b * d->ranks / w;
            const qint64 last = (b + 1) * d->ranks / w;
            d->points.append(point(first));
            for (qint64 corner : corners) {
                // A corner strictly inside a share adds both it and the next rank, so the step at
                // the empty run's edge is drawn.
                if (corner > first && corner < last) {
                    d->points.append(point(corner));
                    d->points.append(point(corner + 1));
                }
            }
            // A share of one rank adds a single point.
            if (last > first)
                d->points.append(point(last));
        }
    }

    // With no ranks, a single point at rank 1 and loss 0 keeps the ranges defined.
    if (d->points.isEmpty())
        d->points.append(QPointF(1, 0));
    // Points are appended in ascending rank, so the first and last points bound x.
    d->xMin = d->points.first().x();
    d->xMax = d->points.last().x();
    d->yMin = d->points.first().y();
    d->yMax = d->yMin;
    for (const QPointF &p : std::as_const(d->points)) {
        d->yMin = std::min(d->yMin, p.y());
        d->yMax = std::max(d->yMax, p.y());
    }
    // A span of 0 draws neither the curve nor the axis labels: widen it.
    if (d->xMax <= d->xMin) {
        // For example, a single point at rank 1 gets an x range of 0 to 2.
        d->xMin -= 1;
        d->xMax += 1;
    }
    const double span = d->yMax - d->yMin;
    // The margin is 5% of the span. A flat curve uses 5% of its value, and at least 1, so a curve
    // that is all 0 spans -1 to 1.
    const double margin = span > 0 ? span * 0.05 : std::max(std::abs(d->yMax) * 0.05, 1.0);
    d->yMin -= margin;
    d->yMax += margin;

    d->aal = shown(summary.mean());
    const std::map<int, HNDecimal> &periodNets = summary.returnPeriodNet();
    for (size_t i = 0; i < Periods.size(); ++i) {
        // The (n/p)-th largest net; a period beyond the run reads the largest.
        const qint64 p = Periods[i];
        // For example, with n = 1000, period 5 stands at rank 200 and period 500 at rank 2. With n
        // = 100, period 500 gives 0, which becomes 1.
        d->periodRanks[i] = std::max<qint64>(n / p, 1);
        const auto it = periodNets.find(int(p));
        // The summary's own return-period row is used when present; otherwise the ranked net at
        // periodRank is used.
        const HNDecimal net = it != periodNets.end() ? it->second : summary.rankedRow(quint64(d->periodRanks[i] - 1)).net;
        d->periodAmounts[i] = shown(net);
    }

    // Horizontal lines span the x range. Vertical lines span the padded y range, so they reach
    // both edges.
    if (markings.zero)
        d->lines.append({Qt::Horizontal, 0.0, d->xMin, d->xMax, Qt::SolidLine, QColor(0, 255, 0)});
    if (markings.aal)
        d->lines.append({Qt::Horizontal, d->aal.toDouble(), d->xMin, d->xMax, Qt::DashLine, QColor(128, 128, 128)});
    for (int i = 0; i < PeriodCount; ++i) {
        if (markings.periods[size_t(i)])
            d->lines.append({Qt::Vertical, double(d->periodRanks[size_t(i)]), d->yMin, d->yMax, Qt::SolidLine,
                             PeriodColours[size_t(i)]});
    }
}

ExceedanceChart::~ExceedanceChart() = default;

qint64 ExceedanceChart::rankCount() const
{
    return d->ranks;
}

const QList<QPointF> &ExceedanceChart::points() const
{
    return d->points;
}

double ExceedanceChart::xMinimum() const
{
    return d->xMin;
}

double ExceedanceChart::xMaximum() const
{
    return d->xMax;
}

double ExceedanceChart::yMinimum() const
{
    return d->yMin;
}

double ExceedanceChart::yMaximum() const
{
    return d->yMax;
}

qint64 ExceedanceChart::periodRank(int i) const
{
    // at() throws std::out_of_range for i outside 0 to PeriodCount - 1.
    return d->periodRanks.at(size_t(i));
}

QString ExceedanceChart::aalText() const
{
    return d->aal.toString(LabelFlags);
}

QString ExceedanceChart::periodText(int i) const
{
    return d->periodAmounts.at(size_t(i)).toString(LabelFlags);
}

const QList<ExceedanceChart::Line> &ExceedanceChart::lines() const
{
    return d->lines;
}

QChart *ExceedanceChart::chart() const
{
    // The axes and series are created with the chart as parent, so deleting the chart frees them.
    auto *chart = new QChart();
    chart->legend()->hide();
    chart->setLocalizeNumbers(true);

    auto *x = new QValueAxis(chart);
    x->setTitleText(QStringLiteral("Rank Order"));
    chart->addAxis(x, Qt::AlignBottom);
    auto *y = new QValueAxis(chart);
    y->setTitleText(QStringLiteral("Loss"));
    chart->addAxis(y, Qt::AlignLeft);

    auto *curve = new QLineSeries(chart);
    curve->replace(d->points);
    // One point makes no segment: show it as a dot.
    curve->setPointsVisible(d->points.size() == 1);
    chart->addSeries(curve);
    curve->attachAxis(x);
    curve->attachAxis(y);

    for (const Line &line : d->lines) {
        auto *series = new QLineSeries(chart);
        // A horizontal line runs along x from from to to at y = at; a vertical one swaps the
        // roles.
        if (line.orientation == Qt::Horizontal)
            series->replace({QPointF(line.from, line.at), QPointF(line.to, line.at)});
        else
            series->replace({QPointF(line.at, line.from), QPointF(line.at, line.to)});
        QPen pen(line.colour);
        pen.setStyle(line.style);
        series->setPen(pen);
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    }

    // Set last: attaching a series widens an axis to the series' values.
    x->setRange(d->xMin, d->xMax);
    y->setRange(d->yMin, d->yMax);
    // The x ticks step by at least 1 rank; the y ticks step by at least 0.01.
    setTicks(x, d->xMax - d->xMin, 1.0);
    setTicks(y, d->yMax - d->yMin, 0.01);
    return chart;
}
