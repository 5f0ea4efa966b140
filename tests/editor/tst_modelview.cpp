/*
 * Exercises the model tab. The tests cover the zoom label, slider and reset button against the
 * canvas transform, the tool buttons that add vertices, the properties button that renames the
 * model, and a rendered snapshot. Each test first builds a CanvasTest::Settings. Form then
 * collects the tab's child widgets by object name, and most tests show the view at 852×648 through
 * GuiTest::Shown before touching them. Qt Test runs initTestCase before every other slot, so the
 * element classes are registered before any vertex is created or loaded.
 */
#include "tests/editor/canvastest.h"
#include "editor/graphicslayeritem.h"
#include "editor/graphicslossfileitem.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/modelview.h"
#include "tests/common/guitest.h"

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// The tab's widgets, found by their object names.
struct Form
{
    explicit Form(const ModelView &view)
        : labelZoom(view.findChild<QLabel *>(QStringLiteral("labelZoom")))
        , sliderZoom(view.findChild<QSlider *>(QStringLiteral("sliderZoom")))
        , btnZoomReset(button(view, "btnZoomReset"))
        , btnLayer(button(view, "btnLayer"))
        , btnLoss(button(view, "btnLoss"))
        , btnZoomIn(button(view, "btnZoomIn"))
        , btnZoomOut(button(view, "btnZoomOut"))
        , btnProperties(button(view, "btnProperties"))
    {
    }
    // Only QToolButton children match, so a widget with that name but another type leaves the
    // field null.
    static QToolButton *button(const ModelView &view, const char *name)
    {
        return view.findChild<QToolButton *>(QLatin1String(name));
    }
    QLabel *labelZoom;
    QSlider *sliderZoom;
    QToolButton *btnZoomReset;
    QToolButton *btnLayer;
    QToolButton *btnLoss;
    QToolButton *btnZoomIn;
    QToolButton *btnZoomOut;
    QToolButton *btnProperties;
};

} // namespace

class TestModelView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ZR::registerElementClasses(); }

    void startsAt100();
    void zoomInSteps();
    void zoomOutFloor();
    void sliderZero();
    void sliderZoomsAboutCentre();
    void resetButton_data();
    void resetButton();
    void toolButtons();
    void renameEmits();
    void render();
};

void TestModelView::startsAt100()
{
    CanvasTest::Settings settings;
    ModelView view;
    const Form f(view);
    // On a new tab the label reads 100% and the slider is at 100 within a 0–250 range. The reset
    // button stays hidden because the zoom is exactly 100%.
    QCOMPARE(f.labelZoom->text(), QStringLiteral("100%"));
    QCOMPARE(f.sliderZoom->value(), 100);
    QCOMPARE(f.sliderZoom->minimum(), 0);
    QCOMPARE(f.sliderZoom->maximum(), 250);
    QVERIFY(f.btnZoomReset->isHidden());
    QCOMPARE(view.modelName(), QStringLiteral("NewModel"));
    QVERIFY(view.fileName().isEmpty());
    QCOMPARE(f.btnLayer->toolTip(), QStringLiteral("Create Layer"));
    QCOMPARE(f.btnZoomReset->toolTip(), QStringLiteral("Create New Structure"));
    QCOMPARE(f.sliderZoom->toolTip(), QStringLiteral("Zoom Image"));
}

void TestModelView::zoomInSteps()
{
    CanvasTest::Settings settings;
    GuiTest::Shown<ModelView> view(QSize(852, 648));
    const Form f(*view);
    // Starts from a known 100% so that every step below is exact.
    view->canvas()->zoom(100, QPoint());
    // Each click multiplies the level by 1.25, and the label rounds it: 125, 156.25 → 156%, 195.31
    // → 195%, 244.14 → 244%. The next step would give 305 and is clamped to 250, where later
    // clicks stay.
    const QStringList labels{"125%", "156%", "195%", "244%", "250%", "250%"};
    const QList<int> slider{125, 156, 195, 244, 250, 250};
    for (int i = 0; i < labels.size(); ++i) {
        f.btnZoomIn->click();
        QCOMPARE(f.labelZoom->text(), labels[i]);
        QCOMPARE(f.sliderZoom->value(), slider[i]);
        QVERIFY(f.btnZoomReset->isVisible());
    }
    // The transform's horizontal scale is the level divided by 100, so 250% shows as 2.5.
    QCOMPARE(view->canvas()->transform().m11(), 2.5);
}

void TestModelView::zoomOutFloor()
{
    CanvasTest::Settings settings;
    GuiTest::Shown<ModelView> view(QSize(852, 648));
    const Form f(*view);
    view->canvas()->zoom(100, QPoint());
    // Zooming out multiplies by 0.75: 100 → 75%, then 56.25, which the label shows as 56% and the
    // slider as 56.
    f.btnZoomOut->click();
    QCOMPARE(f.labelZoom->text(), QStringLiteral("75%"));
    f.btnZoomOut->click();
    QCOMPARE(f.labelZoom->text(), QStringLiteral("56%"));
    QCOMPARE(f.sliderZoom->value(), 56);
    // Forty more steps would reach about 0.0006%, so the 0.05% floor checked below must hold the
    // level. The label rounds that floor to 0%, and the slider shows 0.
    for (int i = 0; i < 40; ++i)
        f.btnZoomOut->click();
    QCOMPARE(view->canvas()->transform().m11() * 100, 0.05);
    QCOMPARE(f.labelZoom->text(), QStringLiteral("0%"));
    QCOMPARE(f.sliderZoom->value(), 0);
}

void TestModelView::sliderZero()
{
    CanvasTest::Settings settings;
    GuiTest::Shown<ModelView> view(QSize(852, 648));
    const Form f(*view);
    view->canvas()->zoom(80, QPoint());
    QCOMPARE(f.labelZoom->text(), QStringLiteral("80%"));
    // A slider value of 0 is not applied as a zoom. The slider moves, but the label and the 0.8
    // scale stay at 80%, and reset stays visible.
    f.sliderZoom->setValue(0);
    QCOMPARE(f.sliderZoom->value(), 0);
    QCOMPARE(f.labelZoom->text(), QStringLiteral("80%"));
    QCOMPARE(view->canvas()->transform().m11(), 0.8);
    QVERIFY(f.btnZoomReset->isVisible());
}

void TestModelView::sliderZoomsAboutCentre()
{
    CanvasTest::Settings settings;
    GuiTest::Shown<ModelView> view(QSize(852, 648));
    const Form f(*view);
    GraphicsView *canvas = view->canvas();
    // Items wider than the viewport, so that the view can scroll both ways.
    for (const QPointF &at : {QPointF(0, 0), QPointF(3000, 2000)}) {
        auto *item = new GraphicsLayerItem(QStringLiteral("L"));
        canvas->canvasScene()->addItem(item);
        item->setPos(at);
    }
    canvas->zoom(100, QPoint());
    const QSize size = canvas->viewport()->size();
    // Middle pixel of the viewport, (w-1)/2 by (h-1)/2. It is mapped to the scene before and after
    // the zoom, so the point under it can be compared.
    const QPoint centre((size.width() - 1) / 2, (size.height() - 1) / 2);
    const QPointF before = canvas->mapToScene(centre);
    f.sliderZoom->setValue(140);
    QCOMPARE(f.labelZoom->text(), QStringLiteral("140%"));
    QCOMPARE(canvas->transform().m11(), 1.4);
    const QPointF after = canvas->mapToScene(centre);
    // The scene point under the centre may drift by less than 1.5 in Manhattan distance, to allow
    // for pixel rounding. On failure the message prints both points.
    QVERIFY2((after - before).manhattanLength() < 1.5, qPrintable(QStringLiteral("%1,%2 -> %3,%4")
                                                                      .arg(before.x()).arg(before.y())
                                                                      .arg(after.x()).arg(after.y())));
}

void TestModelView::resetButton_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("label");
    // Reset is hidden only at exactly 100, though 99.99 and 100.01 also read 100%. The label
    // rounds (0.5 → 1%, 156.25 → 156%), while the slider takes int(level) and truncates (0.5 → 0,
    // 99.99 → 99).
    QTest::newRow("99.99") << 99.99 << true << "100%";
    QTest::newRow("100") << 100.0 << false << "100%";
    QTest::newRow("100.01") << 100.01 << true << "100%";
    QTest::newRow("156.25") << 156.25 << true << "156%";
    QTest::newRow("0.5") << 0.5 << true << "1%";
}

void TestModelView::resetButton()
{
    QFETCH(double, level);
    QFETCH(bool, visible);
    QFETCH(QString, label);
    CanvasTest::Settings settings;
    GuiTest::Shown<ModelView> view(QSize(852, 648));
    const Form f(*view);
    view->onZoom(level);
    QCOMPARE(f.btnZoomReset->isVisible(), visible);
    QCOMPARE(f.labelZoom->text(), label);
    QCOMPARE(f.sliderZoom->value(), int(level));
    // For the 100 row the canvas is first moved to 50 so reset has something to undo. Every row
    // then expects a scale of 1.0, a hidden button and 100%.
    view->canvas()->zoom(level == 100 ? 50 : level, QPoint());
    f.btnZoomReset->click();
    QCOMPARE(view->canvas()->transform().m11(), 1.0);
    QVERIFY(f.btnZoomReset->isHidden());
    QCOMPARE(f.labelZoom->text(), QStringLiteral("100%"));
}

void TestModelView::toolButtons()
{
    CanvasTest::Settings settings;
    GuiTest::Shown<ModelView> view(QSize(852, 648));
    const Form f(*view);
    // Each button adds one vertex with a fixed id. The ids are sorted before comparing, so the
    // order vertexItems returns does not matter, and either addition marks the canvas modified.
    f.btnLayer->click();
    f.btnLoss->click();
    QStringList ids;
    for (const GraphicsVertexItem *vertex : view->canvas()->canvasScene()->vertexItems())
        ids << vertex->id();
    ids.sort();
    QCOMPARE(ids, (QStringList{"New Layer", "New Lossfile"}));
    QVERIFY(view->canvas()->isModified());
}

void TestModelView::renameEmits()
{
    CanvasTest::Settings settings;
    GuiTest::Shown<ModelView> view(QSize(852, 648));
    const Form f(*view);
    QSignalSpy spy(view.get(), &ModelView::propertiesChanged);
    // This handler sets the name when the field is found and then accepts. One propertiesChanged
    // emission, the new model name and the modified flag follow from that.
    GuiTest::answerModal([](QWidget *modal) {
        if (auto *edit = modal->findChild<QLineEdit *>(QStringLiteral("editName")))
            edit->setText(QStringLiteral("Renamed"));
        qobject_cast<QDialog *>(modal)->accept();
    });
    f.btnProperties->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(view->modelName(), QStringLiteral("Renamed"));
    QVERIFY(view->canvas()->isModified());
    // A rejected dialog must not emit, so the spy's count stays at 1.
    GuiTest::answerModal([](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); });
    f.btnProperties->click();
    QCOMPARE(spy.count(), 1);
}

// A small model on the canvas, drawn for a look.
void TestModelView::render()
{
    CanvasTest::Settings settings;
    GuiTest::Shown<ModelView> view(QSize(852, 648));
    const Form f(*view);
    // Two loss-file imports feed a layer through three pipes, two of them from the same source,
    // and a pass-through vertex takes the layer's output.
    const QByteArray model = R"({"name":"Look","vertices":[
        {"class":"LossFileImportVertex","id":"Cat Losses","xPos":0,"yPos":0,"properties":{"filename":"a.csv"}},
        {"class":"LossFileImportVertex","id":"Fire Losses","xPos":0,"yPos":200,"properties":{"filename":"b.csv"}},
        {"class":"LayerVertex","id":"XL 10 xs 5","xPos":300,"yPos":100,"properties":{"module":"00"},
         "edges":[{"class":"Pipe","remote":"Cat Losses","name":"a"},{"class":"Pipe","remote":"Fire Losses","name":"b"},
                  {"class":"Pipe","remote":"Fire Losses","name":"c"}]},
        {"class":"PassThroughVertex","id":"Total","xPos":600,"yPos":100,
         "edges":[{"class":"Pipe","remote":"XL 10 xs 5","name":"in"}]}]})";
    QVERIFY(view->canvas()->loadModel(model));
    view->canvas()->canvasScene()->findVertex(QStringLiteral("Total"))->setSelected(true);
    // Gives the view a moment to paint the selected "Total" vertex before the widget is grabbed.
    QTest::qWait(50);
    const QImage image = view->grab().toImage();
    CanvasTest::keepRendering(image, QStringLiteral("modelview.png"));
    QVERIFY(!image.isNull());
}

QTEST_MAIN(TestModelView)
#include "tst_modelview.moc"
