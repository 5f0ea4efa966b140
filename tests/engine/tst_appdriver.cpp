/*
 * Tests the engine driver end to end against a real repository in a temporary directory. World
 * writes the settings, a loss file, a layer module and a three-vertex model into the repository,
 * has the engine's data manager create the job database, and then adds the model and a whole-model
 * job as an outside program would. Each test builds an AppDriver in a scope, since destroying it
 * ends its work, and polls the database, the repository and the captured log. The checks cover
 * computing a queued job, finding it already done, registering while running, failing and
 * cancelled modules, the bounds on the pool's thread count, and running with no nodes.
 */
#include "engine/appdriver.h"
#include "engine/datamanager.h"
#include "engine/element.h"
#include "engine/elementregistry.h"
#include "engine/model.h"
#include "engine/modelfactory.h"
#include "framework/core/hndecimal.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/core/hnsystemtools.h"
#include "framework/repo/hnrepomanager.h"
#include "loss/lossfile.h"
#include "tests/engine/nodetestsupport.h"
#include "tests/common/jobqueue.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <map>
#include <set>

namespace {

const QString ModelName = QStringLiteral("Cat XL");
// With Factor set to 2, each layer loss is twice the subject loss.
const QString FactorModule = QStringLiteral("Properties:\nFactor\nAllocation:\nLayer = Subject * Factor\n");
// Each loop run stays within the loop limit; together they never end.
const QString EndlessModule = QStringLiteral(
    "Properties:\nFactor\nAllocation:\nLayer = var n := 0; for (var i := 0; i < 9000000; i += 1) "
    "{ for (var j := 0; j < 9000000; j += 1) { n += 1 } }; n\n");
// One loop run beyond the limit.
const QString LoopingModule =
    QStringLiteral("Properties:\nFactor\nAllocation:\nLayer = var x := 0; while (x >= 0) { x += 1 }; x\n");

// Counts its runs so a test can see that the engine's pool ran a queued task.
class CountTask : public HN::ThreadPool::Task
{
public:
    explicit CountTask(std::atomic<int> &count) : count(count) {}
    void run() override { ++count; }
    std::atomic<int> &count;
};

// A repository holding a loss file, a layer module and a model over them
// (wrapper, layer, pass-through), a job database listing the model and a
// whole-model job, and the settings the engine reads.
struct World
{
    // Unregistered, the model's rows wait for registerModel().
    explicit World(bool registered = true, const QString &moduleText = FactorModule)
    {
        // Two nodes and two pool threads, and a one-second poll period so the task manager's
        // passes come quickly.
        settings.setValue(QStringLiteral("AppDriver.RepoDir"), repoDir);
        settings.setValue(QStringLiteral("AppDriver.NodeCount"), 2);
        settings.setValue(QStringLiteral("AppDriver.ThreadCount"), 2);
        settings.setValue(QStringLiteral("Engine.TaskManager.PollPeriodSec"), 1);
        // Installed as the global settings before any engine is built; the destructor removes it
        // again.
        HNSettingsStore::setInstance(&settings);

        ZR::LossFile losses(10);
        // Six rows, iterations 1 to 6 and events 101 to 106, with subject losses of 1000 up to
        // 6000.
        for (int i = 1; i <= 6; ++i) {
            ZR::LossFile::Row row;
            row.header.iteration = i;
            row.header.eventId = 100 + i;
            row.loss[ZR::LossFile::Subject] = HNDecimal(1000.0 * i);
            losses.append(row);
        }
        losses.clean();
        const QString path = repo.temp();
        losses.save(ZR::LossFile::Format::Binary, path);
        // The file is stored in the repository under the hash of its contents.
        lossHash = HN::Hash::fromFileContents(path);
        repo.move(path, lossHash, HN::RepoManager::ExistHandling::Replace);

        // The module is stored under the hash of its text, so each module text gets its own entry.
        const HN::Hash module = HN::Hash::fromString(moduleText);
        HN::SystemTools::writeTextFile(moduleText, repo.path(module, true));

        // w wraps the loss file, l runs the module on w through a pipe, and p passes l through.
        const QJsonArray vertices{
            QJsonObject{{"class", "LossFileWrapperVertex"}, {"id", "w"}, {"properties", QJsonObject{{"lossFile", lossHash.toHex()}}}},
            QJsonObject{{"class", "LayerVertex"},
                        {"id", "l"},
                        {"properties", QJsonObject{{"module", module.toHex()}, {"Factor", 2}}},
                        {"edges", QJsonArray{QJsonObject{{"class", "Pipe"}, {"remote", "w"}, {"name", "in"}}}}},
            QJsonObject{{"class", "PassThroughVertex"},
                        {"id", "p"},
                        {"edges", QJsonArray{QJsonObject{{"class", "Pipe"}, {"remote", "l"}, {"name", "in"}}}}}};
        const QString descriptor = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"name", ModelName}, {"vertices", vertices}}).toJson(QJsonDocument::Compact));
        // The model is stored under the hash of its compact JSON text, and the job database refers
        // to it by that hash.
        mash = HN::Hash::fromString(descriptor);
        HN::SystemTools::writeTextFile(descriptor, repo.path(mash, true));

        ZR::ModelFactory factory;
        const auto model = factory.create(descriptor);
        std::map<int, const ZR::Element *> elements;
        model->elements(elements);
        // elementCount counts every element, pipes included, while tashes holds only the distinct
        // result hashes.
        elementCount = int(elements.size());
        for (const auto &entry : elements)
            tashes.insert(entry.second->tash().toHex());
        layerTash = model->vertex(QStringLiteral("l"))->tash();

        {
            // The engine makes the database and its tables; the outside
            // program only adds rows.
            ZR::DataManager data(repo);
            // The data manager is closed at the end of this block, before JobWriter opens the same
            // database.
            data.models();
        }
        if (registered)
            registerModel();
    }

    void registerModel()
    {
        JobWriter writer(dbPath());
        modelAdded = writer.addModel(ModelName, mash);
        // The empty vertex queues a job for the whole model; it shows as the empty second column
        // in the job rows.
        jobAdded = writer.addJob(ModelName, QString());
    }
    ~World() { HNSettingsStore::setInstance(nullptr); }

    QString dbPath() const { return repo.path(ZR::DataManager::databaseHash(), false); }

    // JobWriter returns each row with its columns joined by '|'.
    QStringList taskRows() { return JobWriter(dbPath()).rows("SELECT tash, start, resultSize FROM TaskInfo;"); }
    QStringList jobRows() { return JobWriter(dbPath()).rows("SELECT model, vertex, size, complete FROM Job;"); }

    // Every element has its row with a result size and its result file.
    bool allComputed()
    {
        std::set<QString> done;
        for (const QString &row : taskRows()) {
            const QStringList columns = row.split(QLatin1Char('|'));
            // A row counts only with a positive result size and a result file present in the
            // repository.
            if (columns.size() == 3 && columns[2].toLongLong() > 0
                && QFileInfo::exists(repo.path(HN::Hash::fromHex(columns[0]), false)))
                done.insert(columns[0].toLower());
        }
        return done == tashes;
    }

    std::map<QString, QDateTime> resultTimes()
    {
        std::map<QString, QDateTime> times;
        for (const QString &tash : tashes)
            times[tash] = QFileInfo(repo.path(HN::Hash::fromHex(tash), false)).lastModified();
        return times;
    }

    NodeTest::LogCapture log;
    QTemporaryDir dir;
    // Built from dir, which is declared before it and so constructed first.
    QString repoDir = dir.filePath(QStringLiteral("Repo"));
    HNSettingsStore settings{dir.filePath(QStringLiteral("settings.ini"))};
    HN::RepoManager repo{repoDir};
    HN::Hash lossHash;
    HN::Hash mash;
    ZR::Tash layerTash;
    std::set<QString> tashes;
    int elementCount = 0;
    bool modelAdded = false;
    bool jobAdded = false;
};

} // namespace

class TestAppDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ZR::registerElementClasses(); }

    // From a queued job to results in the repository; a second engine over
    // the same repository finds everything done.
    void computesQueuedJob()
    {
        World world;
        QVERIFY(world.modelAdded && world.jobAdded);
        QCOMPARE(int(world.tashes.size()), 3); // the pipes share their remotes' results

        {
            AppDriver engine;
            QVERIFY(engine.repoManager().exists(ZR::DataManager::databaseHash()));
            QVERIFY(waitUntil([&] { return world.allComputed(); }));
            // For example 'Cat XL||5|5' with five elements: no vertex, the job size, and all of
            // them complete.
            const QString expectedJob = QStringLiteral("%1||%2|%2").arg(ModelName).arg(world.elementCount);
            QVERIFY(waitUntil([&] { return world.jobRows() == QStringList{expectedJob}; }));
        }
        // With NodeCount 2 the nodes are named inproc:0001 and inproc:0002.
        QVERIFY(world.log.count(QStringLiteral("inproc:0001")) > 0);
        QVERIFY(world.log.count(QStringLiteral("inproc:0002")) > 0);

        const ZR::LossFile layer(world.repo.path(world.layerTash, false));
        QCOMPARE(int(layer.rowCount()), 6);
        ZR::LossFile::Row row;
        layer.row(0, row);
        // Compared to zero decimals: a subject loss of 1000 must give a layer loss of 2000.
        QCOMPARE(row.loss[ZR::LossFile::Layer].toString(0), (row.loss[ZR::LossFile::Subject] * 2).toString(0));

        // Snapshots taken before a second engine runs over the same repository.
        const QStringList tasksBefore = world.taskRows();
        const auto timesBefore = world.resultTimes();
        const int runsBefore = world.log.count(QStringLiteral("NodeRunner::doWork()"));
        const int idleBefore = world.log.count(QStringLiteral("TaskManager::I::task() Nothing to do"));
        {
            AppDriver engine;
            // Both nodes have asked for work and been given none.
            QVERIFY(world.log.waitFor(QStringLiteral("TaskManager::I::task() Nothing to do"), idleBefore + 2, 30000));
            QVERIFY(world.log.count(QStringLiteral("TaskManager::I::task() nodeId: inproc:0002")) >= 2);
        }
        // Nothing was computed again: no new runs, the same task rows and unchanged result files.
        QCOMPARE(world.log.count(QStringLiteral("NodeRunner::doWork()")), runsBefore);
        QCOMPARE(world.taskRows(), tasksBefore);
        QVERIFY(world.resultTimes() == timesBefore);
    }

    // A program registers a model and queues its job while the engine runs.
    void modelRegisteredWhileRunning()
    {
        World world(false);
        AppDriver engine;
        // The first stats pass shows the engine is running before the model and its job are added.
        QVERIFY(world.log.waitFor(QStringLiteral("TaskManager::I::updateStats()"), 1, 30000));
        world.registerModel();
        QVERIFY(world.modelAdded && world.jobAdded);
        QVERIFY(waitUntil([&] { return world.allComputed(); }));
        const QString expectedJob = QStringLiteral("%1||%2|%2").arg(ModelName).arg(world.elementCount);
        QVERIFY(waitUntil([&] { return world.jobRows() == QStringList{expectedJob}; }));
    }

    // A module loop beyond the limit fails its element with a clear error,
    // which counts towards the task's errors.
    void loopingModuleFails()
    {
        World world(true, LoopingModule);
        // One error is enough to put the task in error.
        world.settings.setValue(QStringLiteral("Engine.TaskManager.MaxErrors"), 1);
        const QString error = QStringLiteral("Error: a module loop ran more than 10000000 iterations");
        {
            AppDriver engine;
            QVERIFY(waitUntil([&] {
                return JobWriter(world.dbPath()).rows("SELECT lastError FROM TaskInfo;").contains(error);
            }));
            // In error after one failure: not handed out again.
            QVERIFY(world.log.waitFor(QStringLiteral("TaskManager::I::task() Nothing to do"), 2, 30000));
        }
        QCOMPARE(world.log.count(QStringLiteral("NodeRunner::doWork()")), 2);
        // The layer's result was never stored.
        QVERIFY(!world.repo.exists(world.layerTash));
    }

    // A module that runs for ever, each loop within the limit: the engine's
    // teardown cancels it instead of waiting for it.
    void teardownCancelsRunningModule()
    {
        World world(true, EndlessModule);
        // Started once the layer is running, so it times the teardown only.
        QElapsedTimer timer;
        {
            AppDriver engine;
            QVERIFY(world.log.waitFor(QStringLiteral("Layer::I::process()"), 1, 30000));
            timer.start();
        }
        // Teardown must finish within 20 s while the module's loops are still running.
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(world.log.count(QStringLiteral("Error: computation cancelled")), 1);
        QVERIFY(!world.repo.exists(world.layerTash));
    }

    // The pool always has a thread to run background loads on, and never
    // an absurd number of them.
    void threadCountIsBounded_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("threads");
        // Zero and negative settings give one thread, and very large ones are capped at 256.
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("negative") << -5 << 1;
        QTest::newRow("usual") << 3 << 3;
        QTest::newRow("absurd") << 1000000 << 256;
    }
    void threadCountIsBounded()
    {
        QFETCH(int, setting);
        QFETCH(int, threads);
        World world;
        // No nodes, so the pool's thread count is the only thing under test.
        world.settings.setValue(QStringLiteral("AppDriver.NodeCount"), 0);
        world.settings.setValue(QStringLiteral("AppDriver.ThreadCount"), setting);
        std::atomic<int> ran{0};
        {
            AppDriver engine;
            engine.queueTask(std::make_shared<CountTask>(ran));
            QVERIFY(waitUntil([&] { return ran == 1; }));
        }
        // The clamped count is applied exactly once.
        QCOMPARE(world.log.count(QStringLiteral("HN::ThreadPool::I::setThreadCount() enter threadCount: %1\n")
                                     .arg(threads)),
                 1);
    }

    // Without nodes no job is worked on, while the task manager's passes and
    // the pool go on.
    void noNodes()
    {
        World world;
        world.settings.setValue(QStringLiteral("AppDriver.NodeCount"), 0);
        std::atomic<int> ran{0};
        {
            AppDriver engine;
            engine.queueTask(std::make_shared<CountTask>(ran));
            // The job is sized, but with no nodes it stays at 0 complete.
            const QString expectedJob = QStringLiteral("%1||%2|0").arg(ModelName).arg(world.elementCount);
            QVERIFY(waitUntil([&] { return world.jobRows() == QStringList{expectedJob}; }));
            QVERIFY(waitUntil([&] { return ran == 1; }));
        }
        // No node driver is started, and no task row is written.
        QCOMPARE(world.log.count(QStringLiteral("NodeDriver::I::I()")), 0);
        QVERIFY(world.taskRows().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAppDriver)
#include "tst_appdriver.moc"
