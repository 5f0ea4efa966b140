#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <memory>

class QChart;

namespace ZR {
class LossSummary;
}

// The loss viewer's exceedance curve worked out from a summary: the net loss
// of each iteration, largest first and negated, against its rank, with the
// zero, average and return-period lines and the value labels. Drawing is
// left to chart(); everything else can be checked without a chart.
class ExceedanceChart
{
public:
    static constexpr int PeriodCount = 7;
    static constexpr std::array<int, PeriodCount> Periods{5, 10, 25, 50, 100, 250, 500};

    struct Markings
    {
        bool zero = true;
        bool aal = true;
        std::array<bool, PeriodCount> periods{true, true, true, true, true, true, true};
    };

    struct Line
    {
        Qt::Orientation orientation;
        double at;     // y of a horizontal line, x (a rank) of a vertical one
        double from;   // its extent along the other axis
        double to;
        Qt::PenStyle style;
        QColor colour;
    };

    // The summary must be of a file of `iterations` iterations; the labels
    // take its own return-period rows when it was built with Periods, so
    // that they read as the summary does. width is the
    // view's width in pixels; zoom runs from 1 (width ranks) to zoomMaximum
    // (every rank).
    ExceedanceChart(const ZR::LossSummary &summary, qint32 iterations, int width, int zoom, int zoomMaximum,
                    const Markings &markings);
    ~ExceedanceChart();
    ExceedanceChart(const ExceedanceChart &) = delete;
    ExceedanceChart &operator=(const ExceedanceChart &) = delete;

    // The ranks the curve spans, 1 to rankCount().
    qint64 rankCount() const;
    // Two per pixel of width, and the ends of the run of iterations without
    // rows: the curve falls monotonically, so the first and last rank of each
    // pixel's share keep its shape.
    const QList<QPointF> &points() const;
    double xMinimum() const;
    double xMaximum() const;
    double yMinimum() const;
    double yMaximum() const;

    // Where the line of return period Periods[i] stands: rank n/p, at least 1.
    qint64 periodRank(int i) const;
    QString aalText() const;
    QString periodText(int i) const;
    // In the order zero, AAL, 1 in 5 ... 1 in 500; only those marked.
    const QList<Line> &lines() const;

    // A new chart without a parent, owning its series and axes.
    QChart *chart() const;

private:
    class I;
    std::unique_ptr<I> d;
};
