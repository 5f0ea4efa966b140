/*
 * Shows the start-up splash. The constructor loads the picture from a path, sets it as the splash
 * pixmap, keeps the window above others and shows it at once. drawContents() first paints the base
 * contents. It then draws the text in white at the lower right, inside a margin, and finally a
 * one-pixel dark grey frame along the edges.
 */
#include "framework/widgets/hnsplashscreen.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

class HNSplashScreen::I
{
public:
    QPixmap pixmap;
    QString text;
};

HNSplashScreen::HNSplashScreen(const QString &pixmapPath, const QString &text)
    : QSplashScreen(QPixmap(), Qt::WindowFlags())
    , d(std::make_unique<I>())
{
    // If the file can't be loaded, the pixmap stays null and is set as it is.
    d->pixmap.load(pixmapPath, nullptr, Qt::AutoColor);
    d->text = text;
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setPixmap(d->pixmap);
    show();
}

HNSplashScreen::~HNSplashScreen() = default;

void HNSplashScreen::drawContents(QPainter *painter)
{
    QSplashScreen::drawContents(painter);
    painter->setRenderHint(QPainter::Antialiasing);

    const QFont font(QStringLiteral("Arial"), 9, QFont::Medium, false);
    painter->setFont(font);
    const QFontMetrics metrics(font);
    // The margin is one and a half text heights. For example, ascent 12 plus descent 3 gives 22.
    const int margin = int((metrics.ascent() + metrics.descent()) * 1.5);

    const int w = width();
    const int h = height();
    painter->setPen(Qt::white);
    painter->drawText(QRect(margin, margin, w - 2 * margin, h - 2 * margin),
                      Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine, d->text);

    painter->setPen(QPen(QBrush(Qt::darkGray, Qt::SolidPattern), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // The brush is fully transparent, so drawRect draws only the frame and leaves the picture
    // visible.
    painter->setBrush(QBrush(QColor(0, 0, 0, 0), Qt::SolidPattern));
    // The rectangle runs from (0, 0) to (w-1, h-1), so the frame lies on the outermost pixels.
    painter->drawRect(QRectF(QPointF(0, 0), QPointF(w - 1, h - 1)));
}
