/*
 * Zooms the view in percent and keeps the HNGraphicsScene's rectangle in step with what the view
 * shows. In this code only zoom() changes the scale. The zoom slots, Ctrl+wheel and fit-to-items
 * each compute a target level and call it. zoom() then rescales by the ratio of the target level
 * to the current one, re-centres the view, asks the scene to update its rectangle and emits
 * zoomed(). resizeEvent() also updates the scene rectangle, because a resize changes the visible
 * part.
 */
#include "framework/widgets/hngraphicsview.h"

#include "framework/core/hnlogger.h"
#include "framework/widgets/hngraphicsscene.h"

#include <QApplication>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

// The view owns the scene it starts with, also after a subclass has set a scene
// of its own, so that it is neither leaked nor deleted under the subclass.
class HNGraphicsView::I
{
public:
    std::unique_ptr<HNGraphicsScene> ownScene;
};

namespace {

constexpr int Sys = HN::Logger::SysApplication;
constexpr HN::Logger::Level Info = HN::Logger::Level::Info;

QString g(double value)
{
    return QString::number(value, 'g', -1);
}

} // namespace

HNGraphicsView::HNGraphicsView(QWidget *parent)
    : QGraphicsView(parent)
    , d(std::make_unique<I>())
{
    d->ownScene = std::make_unique<HNGraphicsScene>();
    // Until the scene's updateRect() runs, the scene rectangle is the widget's size at
    // construction, with its origin at the scene origin.
    d->ownScene->setSceneRect(0, 0, width(), height());
    setScene(d->ownScene.get());
    setRenderHint(QPainter::Antialiasing);
}

HNGraphicsView::~HNGraphicsView()
{
    // Only the owned scene is detached, and a subclass's scene is left set. d, and with it
    // ownScene, is destroyed after this body runs, when the view no longer points at it.
    if (scene() == d->ownScene.get())
        setScene(nullptr);
}

HNGraphicsScene *HNGraphicsView::graphicsScene() const
{
    return qobject_cast<HNGraphicsScene *>(scene());
}

QRectF HNGraphicsView::visibleSceneRect() const
{
    return mapToScene(QRect(0, 0, viewport()->width() - 1, viewport()->height() - 1)).boundingRect();
}

double HNGraphicsView::currentLevel() const
{
    return 100.0 * transform().m11();
}

void HNGraphicsView::zoom(double level, const QPoint &anchor)
{
    HN::Logger::send(Sys, Info, [&] {
        return QStringLiteral("HNGraphicsView::zoom() Level: %0, x: %1, y: %2").arg(g(level)).arg(anchor.x()).arg(anchor.y());
    });
    // Written so that NaN fails the test too.
    if (!(level >= minZoomLevel() && level <= maxZoomLevel()))
        return;

    QGraphicsScene *s = scene();
    HNGraphicsScene *hs = graphicsScene();
    const double current = currentLevel();
    // At the same level nothing is scaled, but a null anchor still re-centres on the items and
    // refreshes the scene rectangle. onZoom100() and onZoomFit() rely on this when the view is
    // already at their level.
    if (current == level) {
        if (anchor.isNull()) {
            if (s)
                centerOn(s->itemsBoundingRect().center());
            if (hs)
                hs->updateRect(visibleSceneRect());
        }
        return;
    }

    // This is the scene point under the anchor before scaling. After scaling it is mapped again,
    // and the view is shifted by the difference so that the same scene point stays under the
    // cursor.
    const QPointF p0 = anchor.isNull() ? QPointF() : mapToScene(anchor);
    const double factor = level / current;
    scale(factor, factor);
    HN::Logger::send(Sys, Info, [&] {
        return QStringLiteral("HNGraphicsView::zoom() oldLevel: %0, level: %1, factor: %2").arg(g(current), g(level), g(factor));
    });

    if (anchor.isNull()) {
        if (s)
            centerOn(s->itemsBoundingRect().center());
    } else {
        const QPointF p1 = mapToScene(anchor);
        centerOn(visibleSceneRect().center() - (p1 - p0));
    }
    if (hs)
        hs->updateRect(visibleSceneRect());
    emit zoomed(level);
}

void HNGraphicsView::onZoomIn()
{
    // Each step multiplies the level by 1.25, capped so the result still passes zoom()'s range
    // test. For example, 220 % gives 250 %, not 275 %.
    zoom(std::min(currentLevel() * 1.25, maxZoomLevel()), QPoint());
}

void HNGraphicsView::onZoomOut()
{
    // One step in and one step out don't return to the start level: 100 % goes to 125 % and then
    // to 93.75 %.
    zoom(std::max(currentLevel() * 0.75, minZoomLevel()), QPoint());
}

void HNGraphicsView::centreScrollBars()
{
    QScrollBar *h = horizontalScrollBar();
    h->setValue((h->minimum() + h->maximum()) / 2);
    QScrollBar *v = verticalScrollBar();
    v->setValue((v->minimum() + v->maximum()) / 2);
}

void HNGraphicsView::onZoom100()
{
    zoom(100.0, QPoint());
    centreScrollBars();
}

void HNGraphicsView::onZoomFit()
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("HNGraphicsView::onZoomFit()"); });
    double level = 100.0;
    QRectF r = scene() ? scene()->itemsBoundingRect() : QRectF();
    // With no items, or with items of zero width or height, the level stays at 100.
    if (r.width() != 0 && r.height() != 0) {
        const qreal dx = r.width() * 0.05;
        const qreal dy = r.height() * 0.05;
        r.adjust(-dx, -dy, dx, dy);
        const auto bound = [](double z) { return std::max(std::min(z, maxZoomLevel()), minZoomLevel()); };
        // A 550-pixel-wide view over items that are 1100 units wide with the margin gives 50 %.
        // bound keeps each axis within the zoom limits.
        const double zx = bound(width() / r.width() * 100.0);
        const double zy = bound(height() / r.height() * 100.0);
        // The tighter axis wins so that both axes fit, and fitting never magnifies beyond 100 %.
        level = std::min(std::min(zx, zy), 100.0);
    }
    zoom(level, QPoint());
    centreScrollBars();
}

void HNGraphicsView::wheelEvent(QWheelEvent *event)
{
    // The comparison is exact, so only Ctrl on its own zooms. Ctrl+Shift and any other combination
    // scroll as usual.
    if (QApplication::keyboardModifiers() != Qt::ControlModifier) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    const double current = currentLevel();
    // Each wheel event is one 1.1× step, however far the wheel turned. A zero vertical delta, as
    // from a horizontal wheel, zooms out.
    const double level = event->angleDelta().y() > 0 ? std::min(current * 1.1, maxZoomLevel())
                                                     : std::max(current / 1.1, minZoomLevel());
    // A cursor at exactly the viewport's (0, 0) reads as no anchor, so the view centres on the
    // items instead.
    zoom(level, event->position().toPoint());
    event->accept();
}

void HNGraphicsView::resizeEvent(QResizeEvent *event)
{
    HN::Logger::send(Sys, Info, [&] {
        return QStringLiteral("HNGraphicsView::resizeEvent() w: %0, h: %1").arg(event->size().width()).arg(event->size().height());
    });
    QGraphicsView::resizeEvent(event);
    if (HNGraphicsScene *hs = graphicsScene())
        hs->updateRect(visibleSceneRect());
}
