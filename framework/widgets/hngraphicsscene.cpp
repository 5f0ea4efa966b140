/*
 * Keeps the scene rect covering both the items, with a 5% margin, and the visible area. Presses
 * that no item accepts start a rubber band, which selects the items inside it on release. The band
 * is a dashed rect item that is added on press, resized on left-button moves, and removed and
 * deleted on release; a new press replaces an open band, so at most one exists.
 */
#include "framework/widgets/hngraphicsscene.h"

#include "framework/core/hnlogger.h"

#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QPen>

#include <algorithm>

class HNGraphicsScene::I
{
public:
    // Makes a call arriving while updateRect is running (for example, from a handler of the
    // scene-rect change) return at once.
    bool updatingRect = false;
    QPointF rubberBandOrigin;
    QGraphicsRectItem *rubberBand = nullptr;
};

namespace {

QRectF withMargin(const QRectF &r)
{
    // For example, a 100 by 40 rect grows by 5 and 2 on each side, to 110 by 44.
    const qreal dx = r.width() * 0.05;
    const qreal dy = r.height() * 0.05;
    return r.adjusted(-dx, -dy, dx, dy);
}

} // namespace

HNGraphicsScene::HNGraphicsScene()
    : QGraphicsScene(nullptr)
    , d(std::make_unique<I>())
{
}

// The band is an item of the scene, so the scene's own destructor deletes it.
HNGraphicsScene::~HNGraphicsScene() = default;

void HNGraphicsScene::updateRect(const QRectF &visible)
{
    HN::Logger::send(HN::Logger::SysApplication, HN::Logger::Level::Info, [&] {
        return QStringLiteral("HNGraphicsScene::updateRect() x: %0, y: %1, w: %2, h: %3")
            .arg(visible.x(), 0, 'g', -1)
            .arg(visible.y(), 0, 'g', -1)
            .arg(visible.width(), 0, 'g', -1)
            .arg(visible.height(), 0, 'g', -1);
    });
    if (d->updatingRect)
        return;
    d->updatingRect = true;

    const QRectF items = withMargin(itemsBoundingRect());
    // The else branch keeps the items centred. For example, items (-0.5,-0.5,11,11), centred at
    // (5,5), with visible (0,0,30,10): the half width is max(25,5.5)=25 and the half height is
    // max(5.5,5.5)=5.5, which gives (-20,-0.5,50,11).
    const QRectF all = items | visible;
    if (visible.contains(items)) {
        setSceneRect(all);
    } else {
        const QPointF c = items.center();
        const qreal halfWidth = std::max(all.right() - c.x(), c.x() - all.left());
        const qreal halfHeight = std::max(all.bottom() - c.y(), c.y() - all.top());
        setSceneRect(QRectF(c.x() - halfWidth, c.y() - halfHeight, 2 * halfWidth, 2 * halfHeight));
    }

    d->updatingRect = false;
}

void HNGraphicsScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsScene::mousePressEvent(event);
    // A press taken by an item does not start a band.
    if (event->isAccepted())
        return;

    // A press that arrives while a band is open (another button) starts afresh.
    if (d->rubberBand) {
        removeItem(d->rubberBand);
        delete d->rubberBand;
        d->rubberBand = nullptr;
    }
    d->rubberBandOrigin = event->scenePos();
    QPen pen(Qt::black, 1, Qt::DashLine);
    // Cosmetic keeps the band one pixel wide at any zoom.
    pen.setCosmetic(true);
    // The band starts with no extent until the first move sets its rect.
    d->rubberBand = new QGraphicsRectItem(QRectF(d->rubberBandOrigin, QSizeF(-1, -1)));
    d->rubberBand->setPen(pen);
    addItem(d->rubberBand);
    event->accept();
}

void HNGraphicsScene::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (d->rubberBand && (event->buttons() & Qt::LeftButton)) {
        d->rubberBand->setRect(QRectF(d->rubberBandOrigin, event->scenePos()).normalized());
        return;
    }
    QGraphicsScene::mouseMoveEvent(event);
}

void HNGraphicsScene::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (!d->rubberBand) {
        QGraphicsScene::mouseReleaseEvent(event);
        return;
    }
    const QRectF band = d->rubberBand->rect();
    removeItem(d->rubberBand);
    delete d->rubberBand;
    d->rubberBand = nullptr;

    // Only items whose shape lies wholly inside the band are selected; items that were already
    // selected stay selected.
    const QList<QGraphicsItem *> inside = items(band, Qt::ContainsItemShape, Qt::DescendingOrder, QTransform());
    for (QGraphicsItem *item : inside)
        item->setSelected(true);
}
