/*
 * Tests HNGraphicsView zooming, wheel handling, fit, rubber-band selection and scene ownership,
 * and how HNGraphicsScene sizes its rectangle. The zoom level is read back as 100 times the view's
 * horizontal scale, so 100 is unscaled. Requests outside 0.05 to 250 leave the level alone and
 * emit no zoomed signal; zoom in multiplies by 1.25 and out by 0.75, clamped to those bounds. Each
 * test shows the view at a fixed size and waits for exposure, since mapping and scroll bars depend
 * on the viewport geometry.
 */
#include "framework/widgets/hngraphicsscene.h"
#include "framework/widgets/hngraphicsview.h"
#include "tests/common/guitest.h"

#include <QGraphicsRectItem>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

class tst_HNGraphicsView : public QObject
{
    Q_OBJECT

private:
    // m11 is the horizontal scale, so a scale of 0.5 reads as 50.
    static double level(const HNGraphicsView &view) { return 100.0 * view.transform().m11(); }

private slots:
    void zoomBounds_data();
    void zoomBounds();
    void zoomSteps();
    void zoomToSameLevel();
    void wheel_data();
    void wheel();
    void wheelKeepsPointUnderCursor();
    void wheelWithoutCtrlScrolls();
    void fit_data();
    void fit();
    void sceneRectHoldsItemsAndView();
    void rubberBandSelectsWhollyInside();
    void pressOnItemStartsNoBand();
    void ownSceneOutlivesReplacement();
};

// Both bounds are inclusive; NaN, infinity and negatives are refused like values just past the
// bounds.
void tst_HNGraphicsView::zoomBounds_data()
{
    QTest::addColumn<double>("request");
    QTest::addColumn<bool>("taken");
    QTest::newRow("below") << 0.0499 << false;
    QTest::newRow("min") << 0.05 << true;
    QTest::newRow("max") << 250.0 << true;
    QTest::newRow("above") << 250.01 << false;
    QTest::newRow("negative") << -10.0 << false;
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << false;
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << false;
}

void tst_HNGraphicsView::zoomBounds()
{
    QFETCH(double, request);
    QFETCH(bool, taken);
    GuiTest::Shown<HNGraphicsView> view(QSize(400, 300));
    QVERIFY(view.exposed());
    QSignalSpy spy(view.get(), &HNGraphicsView::zoomed);
    view->zoom(request, QPoint());
    QCOMPARE(spy.count(), taken ? 1 : 0);
    if (taken) {
        // The signal carries the level that was requested.
        QCOMPARE(spy.at(0).at(0).toDouble(), request);
        QVERIFY(qFuzzyCompare(level(*view), request));
    } else {
        QCOMPARE(level(*view), 100.0);
    }
}

void tst_HNGraphicsView::zoomSteps()
{
    GuiTest::Shown<HNGraphicsView> view(QSize(400, 300));
    QVERIFY(view.exposed());
    // 244.140625 times 1.25 is about 305, so the fifth step clamps to 250 and the sixth stays
    // there.
    const QList<double> in = {125, 156.25, 195.3125, 244.140625, 250, 250};
    for (double expected : in) {
        view->onZoomIn();
        QVERIFY2(qFuzzyCompare(level(*view), expected), qPrintable(QString::number(level(*view))));
    }
    view->onZoom100();
    const QList<double> out = {75, 56.25, 42.1875};
    for (double expected : out) {
        view->onZoomOut();
        QVERIFY(qFuzzyCompare(level(*view), expected));
    }
    // 42.1875 times 0.75 to the 40th is far below 0.05, so the steps end clamped at the minimum.
    for (int i = 0; i < 40; ++i)
        view->onZoomOut();
    QVERIFY(qFuzzyCompare(level(*view), 0.05));
}

void tst_HNGraphicsView::zoomToSameLevel()
{
    GuiTest::Shown<HNGraphicsView> view(QSize(400, 300));
    QVERIFY(view.exposed());
    view->scene()->addRect(1000, 1000, 100, 100);
    // The scene rectangle is recomputed from the visible part so that it takes in the item at
    // 1000, 1000.
    view->graphicsScene()->updateRect(view->visibleSceneRect());
    QSignalSpy spy(view.get(), &HNGraphicsView::zoomed);

    const QPointF before = view->visibleSceneRect().center();
    // The level is already 100, so an anchored zoom to it neither moves the view nor emits.
    view->zoom(100, QPoint(10, 10));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(view->visibleSceneRect().center(), before);

    // The null anchor re-centres on the items, still without a signal.
    view->zoom(100, QPoint());
    QCOMPARE(spy.count(), 0);
    // Within the width of a scroll bar: the scene rectangle shrinks to the
    // visible part once the items fit, and the bars then go away.
    const QPointF centre = view->visibleSceneRect().center();
    QVERIFY(view->visibleSceneRect().contains(QRectF(1000, 1000, 100, 100)));
    QVERIFY2((centre - QPointF(1050, 1050)).manhattanLength() <= 40,
             qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
}

// A wheel notch of 120 scales by 1.1: 200 goes to 220 away from the user and to 200/1.1 towards;
// 240 times 1.1 is 264, capped at 250. Shift with Ctrl, or no modifier, leaves the level
// unchanged.
void tst_HNGraphicsView::wheel_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<double>("expected");
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("ctrl towards user") << 200.0 << -120 << ctrl << 200.0 / 1.1;
    QTest::newRow("ctrl away from user") << 200.0 << 120 << ctrl << 220.0;
    QTest::newRow("ctrl away capped") << 240.0 << 120 << ctrl << 250.0;
    QTest::newRow("ctrl at minimum") << 0.05 << -120 << ctrl << 0.05;
    QTest::newRow("ctrl shift") << 200.0 << 120 << int(Qt::ControlModifier | Qt::ShiftModifier) << 200.0;
    QTest::newRow("no modifier") << 200.0 << 120 << int(Qt::NoModifier) << 200.0;
}

void tst_HNGraphicsView::wheel()
{
    QFETCH(double, start);
    QFETCH(int, delta);
    QFETCH(int, modifiers);
    QFETCH(double, expected);
    GuiTest::Shown<HNGraphicsView> view(QSize(400, 300));
    QVERIFY(view.exposed());
    view->zoom(start, QPoint());
    GuiTest::wheel(view->viewport(), QPoint(100, 100), delta, Qt::KeyboardModifiers(modifiers));
    QVERIFY2(qFuzzyCompare(level(*view), expected), qPrintable(QString::number(level(*view))));
}

void tst_HNGraphicsView::wheelKeepsPointUnderCursor()
{
    GuiTest::Shown<HNGraphicsView> view(QSize(400, 300));
    QVERIFY(view.exposed());
    // A large item gives the view room to scroll, so the point under the cursor can be kept.
    view->scene()->addRect(-500, -500, 1000, 1000);
    view->zoom(50, QPoint());
    const QPoint cursor(120, 90);
    const QPointF under = view->mapToScene(cursor);
    GuiTest::wheel(view->viewport(), cursor, 120, Qt::ControlModifier);
    // One notch at 50 gives 50 times 1.1, that is 55.
    QVERIFY(qFuzzyCompare(level(*view), 55.0));
    const QPointF after = view->mapToScene(cursor);
    // Within a pixel at the new scale: scroll positions are whole pixels.
    QVERIFY2((after - under).manhattanLength() <= 2 * 100.0 / 55.0,
             qPrintable(QStringLiteral("%1,%2 -> %3,%4").arg(under.x()).arg(under.y()).arg(after.x()).arg(after.y())));
}

void tst_HNGraphicsView::wheelWithoutCtrlScrolls()
{
    GuiTest::Shown<HNGraphicsView> view(QSize(400, 300));
    QVERIFY(view.exposed());
    view->scene()->addRect(0, 0, 3000, 3000);
    view->graphicsScene()->updateRect(view->visibleSceneRect());
    QScrollBar *bar = view->verticalScrollBar();
    // Starts mid-range so a scroll in either direction shows.
    bar->setValue((bar->minimum() + bar->maximum()) / 2);
    const int before = bar->value();
    // A downward notch without Ctrl scrolls the view down and leaves the level at 100.
    GuiTest::wheel(view->viewport(), QPoint(50, 50), -120, Qt::NoModifier);
    QVERIFY(bar->value() > before);
    QCOMPARE(level(*view), 100.0);

    // The same notch with Ctrl zooms out instead.
    GuiTest::wheel(view->viewport(), QPoint(50, 50), -120, Qt::ControlModifier);
    QVERIFY(level(*view) < 100.0);
}

void tst_HNGraphicsView::fit_data()
{
    QTest::addColumn<QRectF>("item");
    QTest::addColumn<double>("expected");
    // Empty, tiny and flat contents all leave the level at 100: the tiny item is not enlarged past
    // 100, and the zero-height item gives 100 rather than a fit to its width.
    QTest::newRow("empty scene") << QRectF() << 100.0;
    QTest::newRow("tiny item") << QRectF(10, 10, 2, 2) << 100.0;
    QTest::newRow("flat item") << QRectF(0, 0, 5000, 0) << 100.0;
    // 2000 x 1000 grows to 2200 x 1100; the view is 440 x 330.
    QTest::newRow("large item") << QRectF(0, 0, 2000, 1000) << 20.0;
}

void tst_HNGraphicsView::fit()
{
    QFETCH(QRectF, item);
    QFETCH(double, expected);
    GuiTest::Shown<HNGraphicsView> view(QSize(440, 330));
    QVERIFY(view.exposed());
    if (!item.isNull()) {
        // A pen-less item, so that its bounding rectangle is exactly the item.
        auto *rect = view->scene()->addRect(item, QPen(Qt::NoPen));
        Q_UNUSED(rect);
    }
    // Starts away from 100, so an expected 100 shows the fit set the level rather than leaving it.
    view->zoom(37, QPoint());
    view->onZoomFit();
    QVERIFY2(qFuzzyCompare(level(*view), expected), qPrintable(QString::number(level(*view))));
}

void tst_HNGraphicsView::sceneRectHoldsItemsAndView()
{
    GuiTest::Shown<HNGraphicsView> view(QSize(400, 300));
    QVERIFY(view.exposed());
    HNGraphicsScene *scene = view->graphicsScene();
    QVERIFY(scene);

    // Empty: centred on the origin, covering what is visible.
    const QRectF visible(100, 50, 200, 100);
    scene->updateRect(visible);
    // Visible x runs 100 to 300 and y 50 to 150; centred on the origin the rectangle must reach
    // 300 and 150 each way, giving -300, -150, 600, 300.
    QCOMPARE(scene->sceneRect(), QRectF(-300, -150, 600, 300));

    // Items outside the visible part: centred on the items, holding both.
    scene->addRect(QRectF(1000, 1000, 100, 100), QPen(Qt::NoPen));
    scene->updateRect(visible);
    // The square with a margin of 5 on each side spans 995 to 1105; from its centre 1050 the
    // farthest visible edges lie 950 away in x and 1000 in y, so the rectangle is 1900 by 2000
    // from 100, 50.
    const QRectF r = scene->sceneRect();
    QCOMPARE(r.center(), QPointF(1050, 1050));
    QVERIFY(r.contains(visible));
    QVERIFY(r.contains(QRectF(995, 995, 110, 110)));
    QCOMPARE(r, QRectF(100, 50, 1900, 2000));

    // A visible part that holds the items with their margin becomes the rectangle.
    scene->updateRect(QRectF(0, 0, 5000, 5000));
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, 5000, 5000));
}

// Dragging from scene 20,20 to 200,120 covers the 50 to 90 square wholly but crosses the 150 to
// 250 one at x 200, so only the first is selected.
void tst_HNGraphicsView::rubberBandSelectsWhollyInside()
{
    GuiTest::Shown<HNGraphicsView> view(QSize(400, 300));
    QVERIFY(view.exposed());
    QGraphicsScene *scene = view->scene();
    scene->setSceneRect(0, 0, 400, 300);
    view->centerOn(200, 150);
    auto *inside = scene->addRect(QRectF(50, 50, 40, 40));
    auto *partly = scene->addRect(QRectF(150, 50, 100, 40));
    for (auto *item : {inside, partly})
        item->setFlag(QGraphicsItem::ItemIsSelectable);

    QWidget *vp = view->viewport();
    const QPoint from = view->mapFromScene(QPointF(20, 20));
    const QPoint to = view->mapFromScene(QPointF(200, 120));
    const int itemsBefore = scene->items().size();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
    QCOMPARE(scene->items().size(), itemsBefore + 1); // the band
    // Built by hand so that the move carries the held left button in its button state.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), vp->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, to);

    // The band item is gone after release.
    QCOMPARE(scene->items().size(), itemsBefore);
    QVERIFY(inside->isSelected());
    QVERIFY(!partly->isSelected());
}

// A press on a selectable, movable item selects it and starts no band, so the scene keeps just the
// item.
void tst_HNGraphicsView::pressOnItemStartsNoBand()
{
    GuiTest::Shown<HNGraphicsView> view(QSize(400, 300));
    QVERIFY(view.exposed());
    QGraphicsScene *scene = view->scene();
    scene->setSceneRect(0, 0, 400, 300);
    view->centerOn(200, 150);
    auto *item = scene->addRect(QRectF(50, 50, 40, 40));
    item->setFlags(QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsMovable);

    QWidget *vp = view->viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, view->mapFromScene(QPointF(70, 70)));
    QCOMPARE(scene->items().size(), 1);
    QVERIFY(item->isSelected());
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, view->mapFromScene(QPointF(70, 70)));
    QCOMPARE(scene->items().size(), 1);
}

void tst_HNGraphicsView::ownSceneOutlivesReplacement()
{
    // Created without a parent and deleted by hand below, so the QPointer can watch the view's own
    // scene go with it.
    auto *view = new HNGraphicsView;
    QPointer<QGraphicsScene> own = view->scene();
    QGraphicsScene other;
    // other is a plain QGraphicsScene, so graphicsScene() returns null once it is set.
    view->setScene(&other);
    QVERIFY(!view->graphicsScene());
    view->zoom(50, QPoint()); // no HNGraphicsScene to update: must not crash
    QVERIFY(own);
    // Deleting the view takes its own scene with it, while other survives and no longer lists the
    // view.
    delete view;
    QVERIFY(!own);
    QVERIFY(other.views().isEmpty());
}

QTEST_MAIN(tst_HNGraphicsView)
#include "tst_hngraphicsview.moc"
