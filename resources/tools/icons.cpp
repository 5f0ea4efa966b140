/*
 * Draws each icon on a 64 x 64 canvas from shared helpers, in the colours of the shared palette.
 * The helpers make pills, plus and minus signs, discs, arrow heads, a gear, a page, a magnifier
 * and a background tile, and the public functions layer them, later shapes over earlier. Helpers
 * set pen and brush themselves and leave them set; only edit saves and restores painter state,
 * around its rotation.
 */
#include "icons.h"

#include "palette.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

using namespace Palette;

namespace {

// Joins are always round; callers pass a flat or square cap where a round end is not wanted.
QPen stroke(const QColor &color, qreal width, Qt::PenCapStyle cap = Qt::RoundCap)
{
    return QPen(color, width, Qt::SolidLine, cap, Qt::RoundJoin);
}

void bar(QPainter &p, const QRectF &r, const QColor &color)
{
    // The corner radius is half the shorter side, so a 20 x 7 bar gets radius 3.5 and semicircular
    // ends.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(r, r.height() < r.width() ? r.height() / 2 : r.width() / 2,
                      r.height() < r.width() ? r.height() / 2 : r.width() / 2);
}

void plus(QPainter &p, const QPointF &c, qreal half, qreal thick, const QColor &color)
{
    // half is the arm length from the centre and thick the bar width, so add's plus spans 32 by 9
    // pixels.
    bar(p, QRectF(c.x() - half, c.y() - thick / 2, 2 * half, thick), color);
    bar(p, QRectF(c.x() - thick / 2, c.y() - half, thick, 2 * half), color);
}

void minus(QPainter &p, const QPointF &c, qreal half, qreal thick, const QColor &color)
{
    bar(p, QRectF(c.x() - half, c.y() - thick / 2, 2 * half, thick), color);
}

void disc(QPainter &p, const QPointF &c, qreal r, const QColor &fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(c, r, r);
}

// A filled arrow head whose tip is at `tip`, pointing along `angle` degrees.
void arrowHead(QPainter &p, const QPointF &tip, qreal angle, qreal size, const QColor &color)
{
    // With y pointing down, angle 0 points right and -45 up-right; back runs size pixels behind
    // the tip and side 0.6 of size across it, so edge's head of size 15 at -45 has its base centre
    // about 10.6 left and 10.6 below the tip.
    const qreal a = qDegreesToRadians(angle);
    const QPointF back(-qCos(a) * size, -qSin(a) * size);
    const QPointF side(-qSin(a) * size * 0.6, qCos(a) * size * 0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF({tip, tip + back + side, tip + back - side}));
}

void gear(QPainter &p, const QPointF &c, qreal r, const QColor &color)
{
    const int teeth = 8;
    QPolygonF outline;
    // Each tooth takes four points, two on r and two on 0.74 of r, and the half-step offset
    // centres a tooth on angle 0; for r 15 the roots sit at 11.1.
    for (int i = 0; i < teeth * 4; ++i) {
        const qreal angle = 2 * M_PI * (i - 0.5) / (teeth * 4);
        const qreal radius = (i % 4 < 2) ? r : r * 0.74;
        outline << c + QPointF(qCos(angle) * radius, qSin(angle) * radius);
    }
    QPainterPath path;
    path.addPolygon(outline);
    path.closeSubpath();
    // The odd-even rule turns this inner circle, 0.32 of r, into a hole.
    path.addEllipse(c, r * 0.32, r * 0.32);
    path.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
}

// A white-ringed badge in the lower right corner, for "create" variants.
void plusBadge(QPainter &p)
{
    disc(p, QPointF(47, 47), 16, paper);
    disc(p, QPointF(47, 47), 13, green);
    plus(p, QPointF(47, 47), 8, 5, paper);
}

void document(QPainter &p)
{
    const qreal fold = 14;
    QPolygonF page({QPointF(12, 4), QPointF(52 - fold, 4), QPointF(52, 4 + fold), QPointF(52, 60), QPointF(12, 60)});
    p.setPen(stroke(ink, 4));
    p.setBrush(paper);
    p.drawPolygon(page);
    p.setBrush(paleBlue);
    p.drawPolygon(QPolygonF({QPointF(52 - fold, 4), QPointF(52 - fold, 4 + fold), QPointF(52, 4 + fold)}));
}

void chartBars(QPainter &p, qreal left, qreal bottom)
{
    const qreal heights[] = {14, 26, 20};
    for (int i = 0; i < 3; ++i)
        bar(p, QRectF(left + i * 9, bottom - heights[i], 6, heights[i]), i == 1 ? red : blue);
}

void magnifier(QPainter &p)
{
    p.setPen(stroke(ink, 11));
    // The handle goes first so the lens, centred on 26, 26 with radius 19, covers its inner end;
    // the zoom marks use that centre.
    p.drawLine(QPointF(41, 41), QPointF(56, 56));
    p.setPen(stroke(ink, 6));
    p.setBrush(paper);
    p.drawEllipse(QPointF(26, 26), 19, 19);
}

void tile(QPainter &p)
{
    QLinearGradient shade(QPointF(0, 0), QPointF(64, 64));
    shade.setColorAt(0, blue);
    shade.setColorAt(1, dusk);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
}

// Two inputs feeding one vertex: the shape of every model.
void graph(QPainter &p, const QColor &line, const QColor &input, const QColor &vertex, qreal scale)
{
    const QPointF a(17, 18), b(47, 18), c(32, 46);
    p.setPen(stroke(line, 5 * scale));
    p.drawLine(a, c);
    p.drawLine(b, c);
    disc(p, a, 8 * scale, input);
    disc(p, b, 8 * scale, input);
    p.setPen(Qt::NoPen);
    p.setBrush(vertex);
    const qreal h = 9 * scale;
    // scale grows line width and shape sizes but not the positions a, b and c, so model at 1.15
    // keeps the layout with heavier parts.
    p.drawRoundedRect(QRectF(c.x() - h, c.y() - h, 2 * h, 2 * h), 3, 3);
}

} // namespace

namespace Icons {

void add(QPainter &p)
{
    disc(p, QPointF(32, 32), 28, green);
    plus(p, QPointF(32, 32), 16, 9, paper);
}

void remove(QPainter &p)
{
    disc(p, QPointF(32, 32), 28, red);
    minus(p, QPointF(32, 32), 16, 9, paper);
}

void plug(QPainter &p)
{
    p.setPen(stroke(ink, 7, Qt::FlatCap));
    // The cord goes first and the blue body, drawn after the prongs, covers the ends of the cord
    // and prongs.
    p.drawLine(QPointF(2, 32), QPointF(18, 32));
    bar(p, QRectF(40, 18, 20, 7), ink);
    bar(p, QRectF(40, 39, 20, 7), ink);
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawRoundedRect(QRectF(14, 12, 30, 40), 8, 8);
    bar(p, QRectF(22, 22, 5, 20), paleBlue);
}

void edge(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawRoundedRect(QRectF(4, 40, 20, 20), 4, 4);
    p.drawRoundedRect(QRectF(40, 4, 20, 20), 4, 4);
    p.setPen(stroke(ink, 5, Qt::FlatCap));
    p.drawLine(QPointF(20, 44), QPointF(33, 31));
    arrowHead(p, QPointF(40, 24), -45, 15, ink);
}

void layer(QPainter &p)
{
    const QColor fills[] = {ink, blue, paleBlue};
    // Diamonds go bottom to top, at y 44, 32 and 20, each over the one below; only the top one has
    // a blue outline.
    for (int i = 0; i < 3; ++i) {
        const qreal y = 44 - i * 12;
        QPolygonF diamond({QPointF(32, y - 14), QPointF(60, y), QPointF(32, y + 14), QPointF(4, y)});
        p.setPen(stroke(i == 2 ? blue : paper, 3));
        p.setBrush(fills[i]);
        p.drawPolygon(diamond);
    }
}

void lossFile(QPainter &p)
{
    document(p);
    chartBars(p, 19, 52);
}

void losses(QPainter &p)
{
    lossFile(p);
    plusBadge(p);
}

void dataConfig(QPainter &p)
{
    const QRectF body(6, 10, 40, 40);
    const qreal lid = 14;
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    // The side rect starts half a lid below the top; the bottom ellipse rounds the base and the
    // top ellipse, drawn last, caps it.
    p.drawRect(QRectF(body.left(), body.top() + lid / 2, body.width(), body.height() - lid / 2));
    p.drawEllipse(QRectF(body.left(), body.bottom() - lid / 2, body.width(), lid));
    p.setPen(stroke(paleBlue, 3));
    p.setBrush(Qt::NoBrush);
    for (qreal y : {body.top() + 16, body.top() + 28})
        p.drawArc(QRectF(body.left(), y, body.width(), lid), 180 * 16, 180 * 16);
    p.setPen(stroke(paper, 2));
    p.setBrush(dusk);
    p.drawEllipse(QRectF(body.left(), body.top(), body.width(), lid));
    disc(p, QPointF(47, 47), 17, paper);
    gear(p, QPointF(47, 47), 15, amber);
}

void appIcon(QPainter &p)
{
    tile(p);
    graph(p, paper, paper, amber, 1.0);
}

void managerIcon(QPainter &p)
{
    tile(p);
    gear(p, QPointF(32, 32), 22, paper);
}

void save(QPainter &p)
{
    QPolygonF body({QPointF(6, 6), QPointF(48, 6), QPointF(58, 16), QPointF(58, 58), QPointF(6, 58)});
    p.setPen(stroke(blue, 4));
    p.setBrush(blue);
    p.drawPolygon(body);
    p.setPen(Qt::NoPen);
    p.setBrush(paleBlue);
    p.drawRect(QRectF(17, 8, 26, 16));
    p.setBrush(ink);
    p.drawRect(QRectF(33, 11, 6, 10));
    p.setBrush(paper);
    p.drawRoundedRect(QRectF(14, 33, 36, 22), 3, 3);
    p.setPen(stroke(paleBlue, 3));
    p.drawLine(QPointF(20, 41), QPointF(44, 41));
    p.drawLine(QPointF(20, 48), QPointF(38, 48));
}

void edit(QPainter &p)
{
    p.save();
    // The pencil is drawn along x, then turned 45 degrees counterclockwise on screen; the tip at
    // -30, 0 lands near 10.8, 53.2, the lower left.
    p.translate(32, 32);
    p.rotate(-45);
    // The pencil lies along x, its tip at the left.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf3, 0xd9, 0xa8));
    p.drawPolygon(QPolygonF({QPointF(-30, 0), QPointF(-16, -8), QPointF(-16, 8)}));
    p.setBrush(ink);
    p.drawPolygon(QPolygonF({QPointF(-30, 0), QPointF(-24, -3.4), QPointF(-24, 3.4)}));
    p.setBrush(amber);
    p.drawRect(QRectF(-16, -8, 32, 16));
    p.setBrush(paleBlue);
    p.drawRect(QRectF(16, -8, 6, 16));
    p.setBrush(red);
    p.drawRoundedRect(QRectF(21, -8, 10, 16), 3, 3);
    p.restore();
    p.setPen(stroke(ink, 4));
    p.drawLine(QPointF(30, 58), QPointF(58, 58));
}

void zoomIn(QPainter &p)
{
    magnifier(p);
    plus(p, QPointF(26, 26), 10, 6, blue);
}

void zoomOut(QPainter &p)
{
    magnifier(p);
    minus(p, QPointF(26, 26), 10, 6, blue);
}

void zoom100(QPainter &p)
{
    magnifier(p);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPixelSize(26);
    p.setFont(font);
    p.setPen(blue);
    // The text box is the lens's bounding square, so the digit sits centred in the lens.
    p.drawText(QRectF(7, 7, 38, 38), Qt::AlignCenter, QStringLiteral("1"));
}

void zoomFit(QPainter &p)
{
    magnifier(p);
    p.setPen(stroke(blue, 4, Qt::SquareCap));
    p.setBrush(Qt::NoBrush);
    const QRectF frame(17, 17, 18, 18);
    const qreal arm = 6;
    for (const QPointF &corner : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()}) {
        // The frame's centre is 26, 26, so each corner's two 6 pixel arms point inward along its
        // sides.
        const qreal dx = corner.x() < 26 ? arm : -arm;
        const qreal dy = corner.y() < 26 ? arm : -arm;
        p.drawLine(corner, corner + QPointF(dx, 0));
        p.drawLine(corner, corner + QPointF(0, dy));
    }
}

void model(QPainter &p)
{
    graph(p, ink, blue, amber, 1.15);
}

void iteration(QPainter &p)
{
    const QColor rest(0xb4, 0xbd, 0xc8);
    bar(p, QRectF(26, 8, 32, 9), rest);
    bar(p, QRectF(26, 27, 32, 11), blue);
    bar(p, QRectF(26, 48, 32, 9), rest);
    p.setPen(stroke(ink, 6, Qt::FlatCap));
    // The head of size 12 with its tip at 22 has its base at 10, overlapping the shaft end at 12
    // so no gap shows.
    p.drawLine(QPointF(4, 32.5), QPointF(12, 32.5));
    arrowHead(p, QPointF(22, 32.5), 0, 12, ink);
}

void refresh(QPainter &p)
{
    const QRectF circle(12, 12, 40, 40);
    // Two arcs of 125 degrees, each ending in a head that points along the turn.
    for (int start : {30, 210}) {
        p.setPen(stroke(green, 7, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(circle, start * 16, 125 * 16);
        // end is where the arc stops turning counterclockwise, 155 degrees for start 30; y is
        // negated because screen y points down, and the head moves 9 pixels further along the
        // turn, its angle -end - 90 matching that direction.
        const qreal end = qDegreesToRadians(qreal(start + 125));
        const QPointF tip = circle.center() + QPointF(qCos(end) * 20, -qSin(end) * 20);
        arrowHead(p, tip + QPointF(-qSin(end) * 9, -qCos(end) * 9), -(start + 125) - 90, 17, green);
    }
}

} // namespace Icons
