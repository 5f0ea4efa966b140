/*
 * Paints the splash and about pictures in layers on a transparent canvas: a dark gradient panel, a
 * faint network, the application icon scaled up, the product name in two lines, and on the splash
 * a rule and a tagline. The helpers share no state; each picture sets up its own painter, and the
 * helpers set pen, brush and font as they draw.
 */
#include "pictures.h"

#include "icons.h"
#include "palette.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

using namespace Palette;

namespace {

QFont sans(int pixels, QFont::Weight weight)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

void background(QPainter &p, const QRectF &area, qreal radius)
{
    QLinearGradient shade(area.topLeft(), area.bottomRight());
    shade.setColorAt(0, dusk);
    shade.setColorAt(1, night);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawRoundedRect(area, radius, radius);
}

// A faint network of vertices and edges, fixed by its seed so builds repeat.
void network(QPainter &p, const QRectF &area, int count)
{
    // A fixed seed gives the same points and links on every run. Each point after the first joins
    // a random earlier one, so the lines form a tree of count - 1 edges; dots go on after the
    // lines, every fifth larger and amber.
    QRandomGenerator random(20261215);
    QVector<QPointF> points;
    for (int i = 0; i < count; ++i)
        points << QPointF(area.left() + random.bounded(area.width()), area.top() + random.bounded(area.height()));
    QColor line = paleBlue;
    line.setAlpha(50);
    p.setPen(QPen(line, 1.5));
    for (int i = 1; i < points.size(); ++i) {
        p.drawLine(points[i], points[random.bounded(i)]);
    }
    p.setPen(Qt::NoPen);
    for (int i = 0; i < points.size(); ++i) {
        QColor dot = (i % 5 == 0) ? amber : paleBlue;
        dot.setAlpha(i % 5 == 0 ? 170 : 110);
        p.setBrush(dot);
        p.drawEllipse(points[i], i % 5 == 0 ? 5.0 : 3.5, i % 5 == 0 ? 5.0 : 3.5);
    }
}

void appTile(QPainter &p, const QPointF &topLeft, qreal size)
{
    p.save();
    p.translate(topLeft);
    // The 64-unit icon is scaled to size: 56 gives a factor of 0.875 on the splash, 80 gives 1.25
    // on the about picture.
    p.scale(size / 64, size / 64);
    Icons::appIcon(p);
    p.restore();
}

void productName(QPainter &p, const QPointF &at, int nameSize)
{
    p.setPen(paleBlue);
    // The small line is 40 percent of nameSize in whole pixels, 52 giving 20, and the large line's
    // baseline sits 1.05 nameSize lower, 54.6 for 52.
    p.setFont(sans(nameSize * 4 / 10, QFont::Normal));
    p.drawText(at, QStringLiteral("Orvane"));
    p.setPen(paper);
    p.setFont(sans(nameSize, QFont::Bold));
    p.drawText(at + QPointF(-2, nameSize * 1.05), QStringLiteral("Vornick"));
}

QImage canvas(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

namespace Pictures {

QImage splash()
{
    QImage image = canvas(QSize(480, 300));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    background(p, QRectF(image.rect()), 0);
    network(p, QRectF(290, 24, 170, 180), 14);
    appTile(p, QPointF(36, 36), 56);
    productName(p, QPointF(38, 140), 52);
    p.setPen(QPen(amber, 3));
    p.drawLine(QPointF(40, 214), QPointF(150, 214));
    p.setPen(paleBlue);
    p.setFont(sans(14, QFont::Normal));
    p.drawText(QPointF(40, 240), QStringLiteral("(Re)insurance loss modelling"));
    return image;
}

QImage about()
{
    QImage image = canvas(QSize(440, 150));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Radius 10 leaves the canvas corners transparent, while the splash's radius 0 fills it all.
    background(p, QRectF(image.rect()), 10);
    network(p, QRectF(300, 14, 126, 122), 12);
    appTile(p, QPointF(26, 35), 80);
    productName(p, QPointF(128, 64), 44);
    return image;
}

} // namespace Pictures
