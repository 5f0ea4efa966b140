// A model drawn on the canvas, saved, queued as a job and computed by the
// engine in a temporary repository.

#include "tests/editor/canvastest.h"
#include "editor/graphicslayeritem.h"
#include "editor/graphicslossfileitem.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "engine/appdriver.h"
#include "engine/datamanager.h"
#include "engine/element.h"
#include "engine/model.h"
#include "engine/modelfactory.h"
#include "engine/vertex.h"
#include "framework/core/hnsystemtools.h"
#include "framework/repo/hnrepomanager.h"
#include "loss/lossfile.h"
#include "tests/common/jobqueue.h"
#include "tests/common/guitest.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// Iteration i gets one row with Subject i times Size.
const QString RampModule =
    QStringLiteral("Properties:\nSize\nGlobal:\nx = 0\nIteration:\nx = x + 1\nSubject = x * Size\ninsert\n");
// One Factor property; each allocation sets Layer to Subject times Factor.
const QString FactorModule = QStringLiteral("Properties:\nFactor\nAllocation:\nLayer = Subject * Factor\n");

// A connection drag from the port of one box onto another.
void drag(GraphicsView &view, const GraphicsVertexItem *from, const GraphicsVertexItem *to)
{
    // Item coordinates are mapped through the scene to the viewport, so the drag lands on the same
    // spots whatever the zoom; press, move and release make one gesture.
    const QPoint start = view.mapFromScene(from->mapToScene(QPointF(155, 95)));
    const QPoint end = view.mapFromScene(to->mapToScene(QPointF(60, 40)));
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(view.viewport(), end);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, end);
}

} // namespace

class TestCanvasEngine : public QObject
{
    Q_OBJECT

private slots:
    // Element classes are registered once, before ModelFactory builds a model from the saved file.
    void initTestCase() { ZR::registerElementClasses(); }
    void drawnModelIsComputed();
};

void TestCanvasEngine::drawnModelIsComputed()
{
    CanvasTest::Settings settings;
    // Engine settings for the run started later, kept in the test's own settings store.
    settings.store.setValue(QStringLiteral("AppDriver.NodeCount"), 2);
    settings.store.setValue(QStringLiteral("AppDriver.ThreadCount"), 2);
    settings.store.setValue(QStringLiteral("Engine.TaskManager.PollPeriodSec"), 1);
    const QString repoDir = settings.path(QStringLiteral("Repo"));
    HN::RepoManager repo(repoDir);
    // Each module is written into the repository under the hash of its text, which is the value
    // the boxes' module property holds.
    const HN::Hash ramp = HN::Hash::fromString(RampModule);
    const HN::Hash factor = HN::Hash::fromString(FactorModule);
    QVERIFY(HN::SystemTools::writeTextFile(RampModule, repo.path(ramp, true)));
    QVERIFY(HN::SystemTools::writeTextFile(FactorModule, repo.path(factor, true)));

    // Drawn as a user draws it: boxes from the tool buttons, properties as
    // the dialogs leave them, edges dragged from the ports.
    const QString path = settings.path(QStringLiteral("Drawn.zrm"));
    {
        GuiTest::Shown<GraphicsView> view(QSize(1000, 700));
        view->onAddLoss();
        view->onAddLayer();
        view->onAddLayer();
        QList<GraphicsVertexItem *> layers;
        GraphicsVertexItem *gen = nullptr;
        // Boxes are told apart by type: the loss file item is the generator, and the other two are
        // layers in the order vertexItems returns them.
        for (GraphicsVertexItem *box : view->canvasScene()->vertexItems()) {
            if (dynamic_cast<GraphicsLossFileItem *>(box))
                gen = box;
            else
                layers.append(box);
        }
        QVERIFY(gen && layers.size() == 2);
        GraphicsVertexItem *layer = layers[0];
        GraphicsVertexItem *total = layers[1];
        gen->setId(QStringLiteral("gen"));
        gen->setProperties({{"module", ramp.toHex()}, {"iterations", 3}, {"Size", 2}});
        layer->setId(QStringLiteral("layer"));
        layer->setProperties({{"module", factor.toHex()}, {"Factor", 0.5}});
        total->setId(QStringLiteral("total"));
        // Spreading the boxes and then fitting the view keeps every drag point inside the
        // viewport.
        gen->setPos(-300, 0);
        total->setPos(300, 0);
        view->onZoomFit();
        drag(*view, gen, layer);
        drag(*view, layer, total);
        QCOMPARE(view->canvasScene()->edgeItems().size(), 2);
        // The view is destroyed when this block ends; only the saved file is used after it.
        QVERIFY(view->saveTo(path));
    }

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString descriptor = QString::fromUtf8(file.readAll());
    const auto model = ZR::ModelFactory().create(descriptor);
    QCOMPARE(model->name(), QStringLiteral("NewModel"));
    const HN::Hash mash = model->mash();
    // The model's mash equals the hash of the saved file, so the descriptor is stored under the
    // key the job names.
    QCOMPARE(mash, HN::Hash::fromFileContents(path));
    QVERIFY(HN::SystemTools::writeTextFile(descriptor, repo.path(mash, true)));
    // The total box's result is a repository file under this tash, and its appearance marks the
    // computation as done.
    const ZR::Tash totalTash = model->vertex(QStringLiteral("total"))->tash();

    {
        ZR::DataManager data(repo);
        data.models(); // makes the database and its tables
    }
    {
        // Jobs go straight into the database file that DataManager created above.
        JobWriter jobs(repo.path(ZR::DataManager::databaseHash(), false));
        QVERIFY(jobs.addModel(model->name(), mash));
        QVERIFY(jobs.addJob(model->name(), QString()));
    }
    {
        AppDriver engine;
        // The engine runs only inside this block; the wait gives it up to 60000 ms to produce the
        // result, and leaving the block destroys it.
        QVERIFY(waitUntil([&] { return QFileInfo::exists(repo.path(totalTash, false)); }, 60000));
    }
    const ZR::LossFile result(repo.path(totalTash, false));
    QCOMPARE(int(result.rowCount()), 3);
    for (size_t i = 0; i < result.rowCount(); ++i) {
        ZR::LossFile::Row row;
        result.row(i, row);
        // Size 2 over 3 iterations gives Subject 2, 4, 6, and Factor 0.5 halves these to Layer 1,
        // 2, 3; both are compared with two decimals.
        QCOMPARE(row.loss[ZR::LossFile::Subject].toString(2).trimmed(), QString::number(2.0 * (i + 1), 'f', 2));
        QCOMPARE(row.loss[ZR::LossFile::Layer].toString(2).trimmed(), QString::number(1.0 * (i + 1), 'f', 2));
    }
}

QTEST_MAIN(TestCanvasEngine)
#include "tst_canvasengine.moc"
