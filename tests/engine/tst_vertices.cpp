/*
 * Tests the engine's vertex classes by building them, running them and checking what they leave
 * behind. Each test makes a Fixture that holds a temporary repository directory, a cache and a
 * thread pool, and every element run uses that shared state. Inputs are written into the
 * repository under an upstream vertex's tash, or stored straight into the cache, before the run.
 * Results are checked as dump lines both on disk and in the cache. Thrown HN::Exception objects
 * are caught by failureOf and compared by context and message, and the model tests call
 * registerElementClasses before any ModelFactory is used.
 */
#include "engine/edge.h"
#include "engine/elementregistry.h"
#include "engine/layervertex.h"
#include "engine/lossfilegenvertex.h"
#include "engine/lossfileimportvertex.h"
#include "engine/lossfilewrappervertex.h"
#include "engine/model.h"
#include "engine/modelfactory.h"
#include "engine/passthroughvertex.h"
#include "engine/pipe.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnsystemtools.h"
#include "framework/repo/hncachemanager.h"
#include "framework/repo/hnrepomanager.h"
#include "framework/threads/hnthreadpool.h"
#include "loss/lossfile.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <limits>

using ZR::LossFile;
using CachedFile = HN::CacheManager::Object<LossFile>;
using CachedText = HN::CacheManager::Object<QString>;

namespace {

// Failure context expected from LayerVertex runs. It is a full function signature, while
// PassThroughVertex reports the short form "PassThroughVertex::doRun()", and both are compared
// exactly.
const QString LayerRunContext = QStringLiteral(
    "virtual qint64 ZR::LayerVertex::doRun(const HN::RepoManager&, HN::CacheManager&, HN::ThreadPool&) const");
// Same full-signature form for generator run failures; it is compared exactly against the
// exception context.
const QString GenRunContext = QStringLiteral(
    "virtual qint64 ZR::LossFileGenVertex::doRun(const HN::RepoManager&, HN::CacheManager&, HN::ThreadPool&) const");

// Layer = Subject times the vertex's Factor.
const QString FactorModule = QStringLiteral("Properties:\nFactor\nAllocation:\nLayer = Subject * Factor\n");
// Iteration i gets one row with Subject i times Size.
const QString RampModule =
    QStringLiteral("Properties:\nSize\nGlobal:\nx = 0\nIteration:\nx = x + 1\nSubject = x * Size\ninsert\n");

// Text that is not valid JSON, or not a JSON object, yields an empty QJsonObject here, so a bad
// literal shows up as missing properties rather than as a parse error.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// One input row for lossFile. region defaults to 0, and dump leaves out zero meta values, so most
// expected lines show no RegionId.
struct Loss
{
    int iteration;
    int event;
    double subject;
    int region = 0;
};

// Fills only the header's iteration and event id, the RegionId meta and the Subject loss. Date and
// model id keep the Row default, which appears as 0 in expected lines such as "1,0,0,3".
LossFile lossFile(int iterations, const std::vector<Loss> &losses)
{
    LossFile file(iterations);
    for (const Loss &loss : losses) {
        LossFile::Row row;
        row.header.iteration = loss.iteration;
        row.header.eventId = loss.event;
        row.meta[LossFile::RegionId] = loss.region;
        row.loss[LossFile::Subject] = HNDecimal(loss.subject);
        file.append(row);
    }
    // clean() runs once, after every row has been appended.
    file.clean();
    return file;
}

// One line per row: the header, then every meta and loss value that is not 0
// as name=value.
QStringList dump(const LossFile &file)
{
    QStringList lines;
    LossFile::Row row;
    for (size_t i = 0; i < file.rowCount(); ++i) {
        file.row(i, row);
        // Header fields in order are iteration, date, model id and event id. For example,
        // iteration 2 and event 7 with no date or model give "2,0,0,7".
        QString line = QStringLiteral("%1,%2,%3,%4")
                           .arg(row.header.iteration)
                           .arg(row.header.date)
                           .arg(row.header.modelId)
                           .arg(row.header.eventId);
        // Names appear in the order the column maps yield them. Expected strings rely on that
        // order, as in "Layer=8.00 Subject=16.00" and "RegionId=4 Subject=50.50".
        for (const auto &[name, column] : LossFile::metaColumnMap())
            if (row.meta[column] != 0)
                line += QStringLiteral(" %1=%2").arg(name).arg(row.meta[column]);
        // Loss values are tested with count() rather than compared to 0, and the rendered text,
        // such as 4.50, is what the expected rows must match.
        for (const auto &[name, column] : LossFile::lossColumnMap())
            if (row.loss[column].count() != 0)
                line += QStringLiteral(" %1=%2").arg(name, row.loss[column].toString(0));
        lines << line;
    }
    return lines;
}

// Takes its list by value so that a braced list can be passed in. It sorts the list so it can be
// compared with repositoryFiles, which also returns sorted names.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Both fields stay empty when the call threw nothing, so an empty message means "no failure".
struct Failure
{
    QString context;
    QString message;
};

// Only HN::Exception is caught; any other exception escapes into the test. A call that returns
// normally gives an empty Failure, and tests then see a message mismatch.
Failure failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const HN::Exception &e) {
        return {e.context(), e.message()};
    }
    return {};
}

class Fixture
{
public:
    // Members are built in declaration order, so dir exists before repository reads dir.path(). A
    // minimumFreeMemory of qint64 max makes the cache admit nothing, as cacheThatAdmitsNothing
    // shows.
    explicit Fixture(qint64 minimumFreeMemory = 0)
        : repository(dir.path())
        , cache(minimumFreeMemory)
        , pool(0)
    {
    }

    // A vertex that stands for an upstream result; only its tash matters.
    std::unique_ptr<ZR::Vertex> source(const QString &name)
    {
        QJsonObject properties;
        properties.insert(QStringLiteral("lossFile"), name);
        // Pre-incrementing serial gives each element made by this fixture a distinct id.
        return ZR::LossFileWrapperVertex::create(++serial, properties, name);
    }

    void storeInRepository(const HN::Hash &hash, const LossFile &file)
    {
        // Writes use path(hash, true) and reads use path(hash, false) throughout these tests.
        file.save(LossFile::Format::Binary, repository.path(hash, true));
    }

    HN::Hash storeModule(const QString &text)
    {
        // The hash comes from the module text itself, so the same text always gives the same hash.
        // layerModuleFailures relies on this to name FactorModule before or without storing it.
        const HN::Hash hash = HN::Hash::fromString(text);
        HN::SystemTools::writeTextFile(text, repository.path(hash, true));
        return hash;
    }

    std::unique_ptr<ZR::Aggregation> aggregation(const QString &className, const QJsonObject &properties,
                                                 const std::vector<const ZR::Vertex *> &inputs)
    {
        // One Pipe per input, kept in input order. An input listed twice gets two edges and so
        // counts twice.
        std::vector<std::unique_ptr<ZR::Edge>> edges;
        for (const ZR::Vertex *input : inputs)
            edges.push_back(ZR::Pipe::create(++serial, QJsonObject(), QStringLiteral("e"), *input));
        // Only the exact name LayerVertex is special; every other className builds a
        // PassThroughVertex.
        if (className == QLatin1String("LayerVertex"))
            return ZR::LayerVertex::create(++serial, properties, QStringLiteral("agg"), edges);
        return ZR::PassThroughVertex::create(++serial, properties, QStringLiteral("agg"), edges);
    }

    // The returned count is the number of result rows in every run checked here.
    qint64 run(const ZR::Element &element) { return element.run(repository, cache, pool); }

    std::shared_ptr<const CachedFile> cachedFile(const HN::Hash &hash) const
    {
        // Returns null both when nothing is cached under the hash and when the entry holds another
        // type, such as module text stored as CachedText.
        return std::dynamic_pointer_cast<const CachedFile>(cache.fetch(hash));
    }

    // Every file of the repository tree, the repository's marker aside.
    QStringList repositoryFiles() const
    {
        // Only file names are collected, not paths. Results are named by their tash in hex, which
        // is how sameElementTwice and wrapper compare them.
        QStringList files;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // QDir::Hidden is requested, so it is this leading-dot test alone that drops the
            // marker file. A temporary file left behind by a vertex would therefore be counted.
            if (!QFileInfo(path).fileName().startsWith(QLatin1Char('.')))
                files << QFileInfo(path).fileName();
        }
        files.sort();
        return files;
    }

    // The result is in the repository under the element's tash and in the
    // cache, with the expected rows in both.
    void verifyStored(const ZR::Element &element, const QStringList &rows) const
    {
        // QVERIFY and QCOMPARE inside this helper return only from the helper. The calling test
        // keeps running after a failure here.
        const QString path = repository.path(element.tash(), false);
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(dump(LossFile(path)), rows);
        const auto cached = cachedFile(element.tash());
        QVERIFY(cached);
        QCOMPARE(dump(cached->object()), rows);
    }

    // Must stay the first member, because repository is constructed from its path.
    QTemporaryDir dir;
    HN::RepoManager repository;
    HN::CacheManager cache;
    HN::ThreadPool pool;
    int serial = 0;
};

// The import fixture as another tool names its columns, "Loss" for Subject and
// "Area" for RegionId: the loader ignores those headings unless a column map
// renames them.
class ForeignHeadings
{
public:
    ForeignHeadings()
    {
        // The repository's own CSV fixture is copied with only its heading line changed.
        QFile in(QStringLiteral(VORNICK_TEST_DATA "/vertices-import.csv"));
        QFile out(path());
        // If either file cannot be opened, no foreign.csv is written, and the imports that use it
        // fail on a missing file.
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return;
        // Only the first line is read as the heading; the data rows go through untouched by way of
        // readAll.
        QByteArray heading = in.readLine();
        heading.replace("Subject", "Loss").replace("RegionId", "Area");
        out.write(heading + in.readAll());
    }

    QString path() const { return dir.filePath(QStringLiteral("foreign.csv")); }

private:
    // The directory and foreign.csv are removed when this object is destroyed, so it must outlive
    // any run that reads path().
    QTemporaryDir dir;
};

} // namespace

class TestVertices : public QObject
{
    Q_OBJECT

private slots:
    void classFigures();

    void passThroughCombinesAndCleans();
    void passThroughWithoutEdges();
    void inputFromCacheOrRepository();
    void inputOfAnotherKindInCacheIsAMiss();
    void missingInput();
    void cacheThatAdmitsNothing();
    void sameElementTwice();
    void resultThatDoesNotReachTheRepository();

    void layerAppliesModule();
    void layerModuleFromCacheOrRepository();
    void layerModuleFailures_data();
    void layerModuleFailures();
    void layerCreateNeedsModule_data();
    void layerCreateNeedsModule();

    void generation_data();
    void generation();

    void import();
    void importColumnMap_data();
    void importColumnMap();
    void importMissingFile();

    void wrapper();
    void wrapperMissingFile_data();
    void wrapperMissingFile();

    void createRequiresProperties_data();
    void createRequiresProperties();

    void registeredClasses();
    void equalSubGraphsShareOneResult();
};

// Module and file properties here need not exist, because create does not load them; only run
// does.
void TestVertices::classFigures()
{
    Fixture f;
    const auto a = f.source(QStringLiteral("a"));
    const auto b = f.source(QStringLiteral("b"));
    const auto layer = f.aggregation(QStringLiteral("LayerVertex"), json(R"({"module":"x"})"), {a.get(), b.get()});
    // Created with no edges, yet the checks below expect inputCount 1 for it.
    const auto pass = f.aggregation(QStringLiteral("PassThroughVertex"), QJsonObject(), {});
    // gen and import share id 1, yet the check at the end expects different tashes.
    const auto gen = ZR::LossFileGenVertex::create(1, json(R"({"iterations":1,"module":"x"})"), QStringLiteral("g"));
    const auto import = ZR::LossFileImportVertex::create(1, json(R"({"filename":"x"})"), QStringLiteral("i"));

    QCOMPARE(layer->className(), QStringLiteral("LayerVertex"));
    QCOMPARE(layer->version(), 9);
    QCOMPARE(layer->inputCount(), 2);
    QCOMPARE(layer->resultUnits(), QStringLiteral("Loss Rows"));
    QCOMPARE(pass->className(), QStringLiteral("PassThroughVertex"));
    QCOMPARE(pass->version(), 1);
    QCOMPARE(pass->inputCount(), 1);
    QCOMPARE(gen->className(), QStringLiteral("LossFileGenVertex"));
    QCOMPARE(gen->version(), 7);
    QCOMPARE(import->className(), QStringLiteral("LossFileImportVertex"));
    QCOMPARE(import->version(), 1);
    QCOMPARE(a->className(), QStringLiteral("LossFileWrapperVertex"));
    QCOMPARE(a->version(), 1);
    // The three vertices without edges all report one input, "Loss Rows" and depth 1.
    for (const ZR::Vertex *v : std::vector<const ZR::Vertex *>{gen.get(), import.get(), a.get()}) {
        QCOMPARE(v->inputCount(), 1);
        QCOMPARE(v->resultUnits(), QStringLiteral("Loss Rows"));
        QCOMPARE(v->depth(), 1);
    }
    // Creators compute the tash, from the class and version among the rest.
    QVERIFY(layer->tash() != ZR::Tash());
    QVERIFY(pass->tash() != ZR::Tash());
    // Equal ids and no inputs do not make two different classes share a tash.
    QVERIFY(gen->tash() != import->tash());
}

// Worked example with inputs a, b, a. Event (1,3) sums to 1.25 + 2.0 + 1.25 = 4.50, (2,7) to 5 + 5
// = 10, and (3,1) comes only from b as 4, so three rows result.
void TestVertices::passThroughCombinesAndCleans()
{
    Fixture f;
    const auto a = f.source(QStringLiteral("a"));
    const auto b = f.source(QStringLiteral("b"));
    f.storeInRepository(a->tash(), lossFile(10, {{2, 7, 5.0}, {1, 3, 1.25}}));
    f.storeInRepository(b->tash(), lossFile(20, {{1, 3, 2.0}, {3, 1, 4.0}}));
    // The same result twice: its rows count twice.
    const auto pass = f.aggregation(QStringLiteral("PassThroughVertex"), json(R"({"ignored":"yes"})"),
                                    {a.get(), b.get(), a.get()});

    // The count is of distinct rows after merging, not of the 6 rows fed in.
    QCOMPARE(f.run(*pass), qint64(3));
    const QStringList rows{"1,0,0,3 Subject=4.50", "2,0,0,7 Subject=10.00", "3,0,0,1 Subject=4.00"};
    f.verifyStored(*pass, rows);
    // The result keeps 20 iterations, the larger of 10 and 20, not their sum of 40 over the three
    // edges.
    QCOMPARE(LossFile(f.repository.path(pass->tash(), false)).iterations(), 20);
    // The two inputs and the result; no temporary file stays behind.
    QCOMPARE(f.repositoryFiles().size(), 3);
}

void TestVertices::passThroughWithoutEdges()
{
    Fixture f;
    const auto pass = f.aggregation(QStringLiteral("PassThroughVertex"), QJsonObject(), {});
    // With no inputs the run still stores an empty result, in the repository and in the cache,
    // with 0 iterations.
    QCOMPARE(f.run(*pass), qint64(0));
    f.verifyStored(*pass, {});
    QCOMPARE(f.cachedFile(pass->tash())->object().iterations(), 0);
}

void TestVertices::inputFromCacheOrRepository()
{
    Fixture f;
    const auto a = f.source(QStringLiteral("a"));
    const auto b = f.source(QStringLiteral("b"));
    // a only in the repository (a miss), b only in the cache (a hit).
    f.storeInRepository(a->tash(), lossFile(10, {{1, 1, 1.0}}));
    f.cache.store(b->tash(), std::make_unique<LossFile>(lossFile(10, {{2, 2, 2.0}})));
    // Confirms a is absent from the cache before the run, so the check after the run proves that
    // reading it from the repository also cached it.
    QVERIFY(!f.cache.fetch(a->tash()));

    const auto pass = f.aggregation(QStringLiteral("PassThroughVertex"), QJsonObject(), {a.get(), b.get()});
    QCOMPARE(f.run(*pass), qint64(2));
    f.verifyStored(*pass, {"1,0,0,1 Subject=1.00", "2,0,0,2 Subject=2.00"});
    // The miss left its file in the cache.
    const auto cached = f.cachedFile(a->tash());
    QVERIFY(cached);
    QCOMPARE(dump(cached->object()), QStringList{"1,0,0,1 Subject=1.00"});
}

void TestVertices::inputOfAnotherKindInCacheIsAMiss()
{
    Fixture f;
    const auto a = f.source(QStringLiteral("a"));
    f.storeInRepository(a->tash(), lossFile(10, {{1, 1, 1.0}}));
    // A QString under a's tash must not be taken as its loss file.
    f.cache.store(a->tash(), std::make_unique<QString>(QStringLiteral("a module text")));

    const auto pass = f.aggregation(QStringLiteral("PassThroughVertex"), QJsonObject(), {a.get()});
    // The run still finds a's rows, which come from the repository copy.
    QCOMPARE(f.run(*pass), qint64(1));
    f.verifyStored(*pass, {"1,0,0,1 Subject=1.00"});
    // After the run, the entry under a's tash holds a LossFile, so the string entry was replaced.
    QVERIFY(f.cachedFile(a->tash()));
}

void TestVertices::missingInput()
{
    Fixture f;
    const auto a = f.source(QStringLiteral("a"));
    const auto pass = f.aggregation(QStringLiteral("PassThroughVertex"), QJsonObject(), {a.get()});
    // a was never stored, so the run must fail while reading its input.
    const Failure failure = failureOf([&] { f.run(*pass); });
    QCOMPARE(failure.message,
             QStringLiteral("Error: Loss File does not exist: %0").arg(f.repository.path(a->tash(), false)));
    // A failed run leaves no result in the repository or the cache.
    QVERIFY(!f.repository.exists(pass->tash()));
    QVERIFY(!f.cache.fetch(pass->tash()));
}

void TestVertices::cacheThatAdmitsNothing()
{
    // With the free-memory floor at qint64 max, the cache refuses every object.
    Fixture f(std::numeric_limits<qint64>::max());
    const auto a = f.source(QStringLiteral("a"));
    f.storeInRepository(a->tash(), lossFile(10, {{1, 1, 1.0}}));
    const auto pass = f.aggregation(QStringLiteral("PassThroughVertex"), QJsonObject(), {a.get()});
    // The run still succeeds from the repository alone, and its result is written to disk.
    QCOMPARE(f.run(*pass), qint64(1));
    QCOMPARE(dump(LossFile(f.repository.path(pass->tash(), false))), QStringList{"1,0,0,1 Subject=1.00"});
    QVERIFY(!f.cache.fetch(a->tash()));
    QVERIFY(!f.cache.fetch(pass->tash()));
}

void TestVertices::sameElementTwice()
{
    Fixture f;
    const auto a = f.source(QStringLiteral("a"));
    f.storeInRepository(a->tash(), lossFile(10, {{1, 1, 1.0}, {2, 1, 3.0}}));
    const auto pass = f.aggregation(QStringLiteral("PassThroughVertex"), QJsonObject(), {a.get()});
    QCOMPARE(f.run(*pass), qint64(2));
    // Keeps the shared pointer from the first run so it can be compared after the second.
    const auto first = f.cachedFile(pass->tash());
    QCOMPARE(f.run(*pass), qint64(2));
    // A second run still leaves exactly two files: the input and one result under pass's tash.
    QCOMPARE(f.repositoryFiles(), sorted({a->tash().toHex(), pass->tash().toHex()}));
    // The newer object replaced the older one; the older stays usable.
    QVERIFY(f.cachedFile(pass->tash()) != first);
    QCOMPARE(first->object().rowCount(), size_t(2));
}

void TestVertices::resultThatDoesNotReachTheRepository()
{
    Fixture f;
    const auto a = f.source(QStringLiteral("a"));
    f.storeInRepository(a->tash(), lossFile(10, {{1, 1, 1.0}}));
    const auto pass = f.aggregation(QStringLiteral("PassThroughVertex"), QJsonObject(), {a.get()});
    // A plain file where the result's folder belongs: the move cannot succeed.
    const QString folder = QFileInfo(f.repository.path(pass->tash(), false)).path();
    QVERIFY(!QFileInfo::exists(folder));
    {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    const QString expected = QStringLiteral("Error: could not move result into repository: %0").arg(pass->tash().toHex());
    Failure failure;
    // The temporary file takes a random folder: one in 256 runs it lands on
    // the blocked one and the save fails first, so try a few times.
    for (int attempt = 0; attempt < 4 && failure.message != expected; ++attempt) {
        failure = failureOf([&] { f.run(*pass); });
        QVERIFY(!failure.message.isEmpty());
    }
    QCOMPARE(failure.message, expected);
    // The short context form is compared here, unlike the full signatures used for LayerVertex.
    QCOMPARE(failure.context, QStringLiteral("PassThroughVertex::doRun()"));
    QVERIFY(!f.repository.exists(pass->tash()));
    QVERIFY(!f.cache.fetch(pass->tash()));

    // With the target present under Keep, the same failing removal is no error.
    QVERIFY(QFile::remove(folder));
    // Once the blocker is removed, the first run stores the result normally.
    QCOMPARE(f.run(*pass), qint64(1));
    // The second run finds its target already present and still returns 1.
    QCOMPARE(f.run(*pass), qint64(1));
    f.verifyStored(*pass, {"1,0,0,1 Subject=1.00"});
}

void TestVertices::layerAppliesModule()
{
    Fixture f;
    const auto a = f.source(QStringLiteral("a"));
    const auto b = f.source(QStringLiteral("b"));
    f.storeInRepository(a->tash(), lossFile(10, {{1, 1, 10.0}, {2, 1, 4.0}}));
    f.storeInRepository(b->tash(), lossFile(10, {{1, 1, 6.0}}));
    // FactorModule declares Factor, so the vertex must supply Factor as a property, here 0.5.
    const HN::Hash module = f.storeModule(FactorModule);
    QJsonObject properties;
    properties.insert(QStringLiteral("module"), module.toHex());
    properties.insert(QStringLiteral("Factor"), 0.5);
    const auto layer = f.aggregation(QStringLiteral("LayerVertex"), properties, {a.get(), b.get()});

    // Worked example: Subject for (1,1) is 10 + 6 = 16, giving Layer 8. Subject for (2,1) is 4,
    // giving Layer 2.
    QCOMPARE(f.run(*layer), qint64(2));
    f.verifyStored(*layer, {"1,0,0,1 Layer=8.00 Subject=16.00", "2,0,0,1 Layer=2.00 Subject=4.00"});
    // The module text is cached under its hash.
    const auto text = std::dynamic_pointer_cast<const CachedText>(f.cache.fetch(module));
    QVERIFY(text);
    QCOMPARE(text->object(), FactorModule);
}

void TestVertices::layerModuleFromCacheOrRepository()
{
    Fixture f;
    const auto a = f.source(QStringLiteral("a"));
    f.storeInRepository(a->tash(), lossFile(10, {{1, 1, 10.0}}));
    // Upper-case digits name the same repository file.
    const HN::Hash stored = f.storeModule(FactorModule);
    // Factor is given as the integer 2, which gives Layer = 10 * 2 = 20.
    const auto fromRepository = f.aggregation(
        QStringLiteral("LayerVertex"),
        QJsonObject{{QStringLiteral("module"), stored.toHex().toUpper()}, {QStringLiteral("Factor"), 2}}, {a.get()});
    QCOMPARE(f.run(*fromRepository), qint64(1));
    f.verifyStored(*fromRepository, {"1,0,0,1 Layer=20.00 Subject=10.00"});

    // A text only in the cache is used as it is.
    const HN::Hash cachedOnly = HN::Hash::fromString(QStringLiteral("not in the repository"));
    // The cached module declares no properties, so no Factor is needed. Layer becomes 10 + 1 = 11.
    f.cache.store(cachedOnly, std::make_unique<QString>(QStringLiteral("Allocation:\nLayer = Subject + 1\n")));
    const auto fromCache = f.aggregation(QStringLiteral("LayerVertex"),
                                         QJsonObject{{QStringLiteral("module"), cachedOnly.toHex()}}, {a.get()});
    QCOMPARE(f.run(*fromCache), qint64(1));
    f.verifyStored(*fromCache, {"1,0,0,1 Layer=11.00 Subject=10.00"});
}

void TestVertices::layerModuleFailures_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("message");
    const QString missing = QStringLiteral("Error: module does not exist");
    // The first three rows all fail the lookup with the same message, whether the hash names no
    // file, is not hex, or is one character shorter than a full hex hash.
    QTest::newRow("unknown hash") << HN::Hash::fromString(QStringLiteral("nowhere")).toHex() << LayerRunContext
                                  << missing;
    QTest::newRow("not hexadecimal") << QStringLiteral("module.kvd") << LayerRunContext << missing;
    QTest::newRow("too short") << HN::Hash::fromString(FactorModule).toHex().left(63) << LayerRunContext << missing;
    // The module is found and loaded, but Factor has no value, so the error comes from compiling,
    // with its own context.
    QTest::newRow("declared property without value")
        << HN::Hash::fromString(FactorModule).toHex() << QStringLiteral("Layer::I::compile()")
        << QStringLiteral("Error: Missing constant 'Factor' in module");
}

void TestVertices::layerModuleFailures()
{
    QFETCH(QString, module);
    QFETCH(QString, context);
    QFETCH(QString, message);
    Fixture f;
    // Stores FactorModule so that the last data row's hash names a real file.
    f.storeModule(FactorModule);
    // The input exists nowhere: the module fails first.
    const auto a = f.source(QStringLiteral("a"));
    const auto layer =
        f.aggregation(QStringLiteral("LayerVertex"), QJsonObject{{QStringLiteral("module"), module}}, {a.get()});
    // The expected messages are all about the module even though the input is absent, which shows
    // that the module is resolved before any input is read.
    const Failure failure = failureOf([&] { f.run(*layer); });
    QCOMPARE(failure.message, message);
    QCOMPARE(failure.context, context);
    QVERIFY(!f.repository.exists(layer->tash()));
}

void TestVertices::layerCreateNeedsModule_data()
{
    QTest::addColumn<QString>("properties");
    QTest::newRow("none") << "{}";
    // The key is case-sensitive, so "Module" does not count as the module property.
    QTest::newRow("capital M") << R"({"Module":"abc"})";
}

void TestVertices::layerCreateNeedsModule()
{
    QFETCH(QString, properties);
    // No edges are needed, because create fails on its properties first.
    std::vector<std::unique_ptr<ZR::Edge>> edges;
    const Failure failure = failureOf([&] {
        ZR::LayerVertex::create(1, json(properties.toUtf8().constData()), QStringLiteral("l"), edges);
    });
    QCOMPARE(failure.message, QStringLiteral("Error creating LayerVertex: missing module property"));
    QCOMPARE(failure.context, QStringLiteral("static std::unique_ptr<ZR::Aggregation> ZR::LayerVertex::create(int, "
                                             "const QJsonObject&, const QString&, "
                                             "std::vector<std::unique_ptr<ZR::Edge> >&)"));
}

void TestVertices::generation_data()
{
    QTest::addColumn<QJsonValue>("iterations");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("rows");
    // RampModule with Size 2.5: x counts iterations, so Subject is 2.5, 5 and 7.5. No event is
    // set, so every header shows event 0.
    QTest::newRow("three") << QJsonValue(3) << 3
                           << QStringList{"1,0,0,0 Subject=2.50", "2,0,0,0 Subject=5.00", "3,0,0,0 Subject=7.50"};
    // The string "2" is accepted as two iterations.
    QTest::newRow("as text") << QJsonValue(QStringLiteral("2")) << 2
                             << QStringList{"1,0,0,0 Subject=2.50", "2,0,0,0 Subject=5.00"};
    QTest::newRow("zero") << QJsonValue(0) << 0 << QStringList();
    // A negative count produces no rows, yet -4 is still what the stored file reports as its
    // iterations.
    QTest::newRow("negative") << QJsonValue(-4) << -4 << QStringList();
    // A non-numeric string becomes 0 iterations, which means no rows.
    QTest::newRow("not a number") << QJsonValue(QStringLiteral("many")) << 0 << QStringList();
}

void TestVertices::generation()
{
    QFETCH(QJsonValue, iterations);
    QFETCH(int, count);
    QFETCH(QStringList, rows);
    Fixture f;
    const HN::Hash module = f.storeModule(RampModule);
    QJsonObject properties{{QStringLiteral("module"), module.toHex()}, {QStringLiteral("Size"), 2.5}};
    properties.insert(QStringLiteral("iterations"), iterations);
    const auto gen = ZR::LossFileGenVertex::create(1, properties, QStringLiteral("g"));

    // The returned count equals the number of rows generated.
    QCOMPARE(f.run(*gen), qint64(rows.size()));
    f.verifyStored(*gen, rows);
    QCOMPARE(LossFile(f.repository.path(gen->tash(), false)).iterations(), count);

    // Without its module the generation stops before anything is stored.
    properties.insert(QStringLiteral("module"), HN::Hash::fromString(QStringLiteral("gone")).toHex());
    // Only the module property changed. The check below passes only while this tash differs from
    // gen's, whose result is already stored.
    const auto orphan = ZR::LossFileGenVertex::create(1, properties, QStringLiteral("g"));
    const Failure failure = failureOf([&] { f.run(*orphan); });
    QCOMPARE(failure.message, QStringLiteral("Error: module does not exist"));
    QCOMPARE(failure.context, GenRunContext);
    QVERIFY(!f.repository.exists(orphan->tash()));
}

void TestVertices::import()
{
    Fixture f;
    const ForeignHeadings foreign;
    // The fixture CSV gives dates 5, 6 and 10 and model id 1 on every row. Its Tax values are kept
    // out by the "clear" property.
    const QStringList rows{"1,5,1,3 RegionId=4 Subject=50.50", "1,6,1,4 RegionId=4 Subject=20.00",
                           "2,10,1,7 RegionId=3 Subject=100.00"};
    // "clear" is a processor command; the other values are no commands.
    const auto import = ZR::LossFileImportVertex::create(
        1,
        QJsonObject{{QStringLiteral("filename"), foreign.path()},
                    {QStringLiteral("colMap"), QStringLiteral("Loss:Subject,Area:RegionId")},
                    {QStringLiteral("clear"), QStringLiteral("columnClear Tax")},
                    {QStringLiteral("note"), QStringLiteral("imported from the fixture")}},
        QStringLiteral("i"));
    // The map renames Loss to Subject and Area to RegionId, undoing the headings that
    // ForeignHeadings changed.
    QCOMPARE(f.run(*import), qint64(3));
    f.verifyStored(*import, rows);

    // Under the system's own column names the same rows need no map.
    const auto direct = ZR::LossFileImportVertex::create(
        1,
        QJsonObject{{QStringLiteral("filename"), QStringLiteral(VORNICK_TEST_DATA "/vertices-import.csv")},
                    {QStringLiteral("clear"), QStringLiteral("columnClear Tax")}},
        QStringLiteral("i"));
    // The fixture's original headings already use the system names, so the same rows load without
    // a map.
    QCOMPARE(f.run(*direct), qint64(3));
    f.verifyStored(*direct, rows);

    // A binary file is read as well; the column map plays no part.
    const QString binary = f.dir.filePath(QStringLiteral("in.hplf"));
    // The binary file carries region 9. Its Subject stays 3.00 even though the map would send
    // Subject to Tax.
    lossFile(10, {{4, 2, 3.0, 9}}).save(LossFile::Format::Binary, binary);
    const auto fromBinary = ZR::LossFileImportVertex::create(
        1, QJsonObject{{QStringLiteral("filename"), binary}, {QStringLiteral("colMap"), QStringLiteral("Subject:Tax")}},
        QStringLiteral("i"));
    QCOMPARE(f.run(*fromBinary), qint64(1));
    f.verifyStored(*fromBinary, {"4,0,0,2 RegionId=9 Subject=3.00"});
}

void TestVertices::importColumnMap_data()
{
    QTest::addColumn<QString>("colMap");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("error");
    // Without a "clear" property, Tax is loaded as well, and only on the rows where it is nonzero.
    const QStringList mapped{"1,5,1,3 RegionId=4 Subject=50.50 Tax=1.00", "1,6,1,4 RegionId=4 Subject=20.00",
                             "2,10,1,7 RegionId=3 Subject=100.00 Tax=5.00"};
    const QStringList unmapped{"1,5,1,3 Tax=1.00", "1,6,1,4", "2,10,1,7 Tax=5.00"};
    // Empty entries between commas, and a trailing comma, are skipped.
    QTest::newRow("empty part dropped") << "Loss:Subject,,Area:RegionId," << mapped << QString();
    // Loss appears twice, and the last pair, Loss:Subject, decides the mapping.
    QTest::newRow("later pair wins") << "Loss:Premium,Area:RegionId,Loss:Subject" << mapped << QString();
    // Spaces are kept, so neither " Subject" nor "Area " matches anything. Subject and RegionId
    // stay empty while Tax still loads.
    QTest::newRow("untrimmed") << "Loss: Subject,Area :RegionId" << unmapped << QString();
    // Mapping Tax to an empty name drops Tax as well, and nothing else is mapped.
    QTest::newRow("empty name") << "Tax:" << QStringList{"1,5,1,3", "1,6,1,4", "2,10,1,7"} << QString();
    // More than one colon, or none at all, fails the whole map, and the message quotes the full
    // map text.
    QTest::newRow("two colons") << "Loss:Subject,a:b:c" << QStringList()
                                << "Error: malformed column map Loss:Subject,a:b:c";
    QTest::newRow("no colon") << "Loss" << QStringList() << "Error: malformed column map Loss";
}

void TestVertices::importColumnMap()
{
    QFETCH(QString, colMap);
    QFETCH(QStringList, rows);
    QFETCH(QString, error);
    Fixture f;
    const ForeignHeadings foreign;
    const auto import = ZR::LossFileImportVertex::create(
        1,
        QJsonObject{{QStringLiteral("filename"), foreign.path()}, {QStringLiteral("colMap"), colMap}},
        QStringLiteral("i"));
    if (!error.isEmpty()) {
        const Failure failure = failureOf([&] { f.run(*import); });
        QCOMPARE(failure.message, error);
        QCOMPARE(failure.context, QStringLiteral("LossFileImportVertex::doRun()"));
        // A malformed map stops the run before anything reaches the repository.
        QVERIFY(f.repositoryFiles().isEmpty());
        return;
    }
    QCOMPARE(f.run(*import), qint64(rows.size()));
    f.verifyStored(*import, rows);
}

void TestVertices::importMissingFile()
{
    Fixture f;
    const QString path = f.dir.filePath(QStringLiteral("absent.csv"));
    const auto import = ZR::LossFileImportVertex::create(1, QJsonObject{{QStringLiteral("filename"), path}},
                                                         QStringLiteral("i"));
    // The message quotes the filename exactly as given in the properties.
    QCOMPARE(failureOf([&] { f.run(*import); }).message, QStringLiteral("Error: Loss File does not exist: %0").arg(path));
    QVERIFY(!f.repository.exists(import->tash()));
}

void TestVertices::wrapper()
{
    Fixture f;
    // The wrapped file is stored under the hash of an arbitrary string, not under any vertex's
    // tash.
    const HN::Hash wrapped = HN::Hash::fromString(QStringLiteral("an imported loss file"));
    f.storeInRepository(wrapped, lossFile(10, {{1, 2, 7.0}, {3, 1, 1.0}}));
    // A stale cache entry under the wrapped hash is not consulted.
    f.cache.store(wrapped, std::make_unique<LossFile>(lossFile(10, {{9, 9, 9.0}})));
    const auto wrapper = ZR::LossFileWrapperVertex::create(
        1, QJsonObject{{QStringLiteral("lossFile"), wrapped.toHex().toUpper()}}, QStringLiteral("w"));

    QCOMPARE(f.run(*wrapper), qint64(2));
    f.verifyStored(*wrapper, {"1,0,0,2 Subject=7.00", "3,0,0,1 Subject=1.00"});
    // The wrapped file plus one copy stored under the wrapper's own tash.
    QCOMPARE(f.repositoryFiles(), sorted({wrapped.toHex(), wrapper->tash().toHex()}));
}

void TestVertices::wrapperMissingFile_data()
{
    QTest::addColumn<QString>("lossFile");
    // An unstored hash, a non-hex name and an empty string all end in the same message.
    QTest::newRow("no repository file") << HN::Hash::fromString(QStringLiteral("never stored")).toHex();
    QTest::newRow("not hexadecimal") << QStringLiteral("losses.hplf");
    QTest::newRow("empty") << QString();
}

void TestVertices::wrapperMissingFile()
{
    QFETCH(QString, lossFile);
    Fixture f;
    const auto wrapper =
        ZR::LossFileWrapperVertex::create(1, QJsonObject{{QStringLiteral("lossFile"), lossFile}}, QStringLiteral("w"));
    const Failure failure = failureOf([&] { f.run(*wrapper); });
    QCOMPARE(failure.message, QStringLiteral("Error: wrapped loss file does not exist"));
    QCOMPARE(failure.context, QStringLiteral("LossFileWrapperVertex::doRun()"));
    // A failed wrap writes nothing at all into the repository.
    QVERIFY(f.repositoryFiles().isEmpty());
}

void TestVertices::createRequiresProperties_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("properties");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("message");
    QTest::newRow("gen without iterations")
        << "LossFileGenVertex" << R"({"module":"x"})" << "LossFileGenVertex::create()"
        << "Error creating LossFileGenVertex: missing iterations property";
    // With neither property present, iterations is the one reported, so it is checked before
    // module.
    QTest::newRow("gen without either") << "LossFileGenVertex" << "{}" << "LossFileGenVertex::create()"
                                        << "Error creating LossFileGenVertex: missing iterations property";
    QTest::newRow("gen without module") << "LossFileGenVertex" << R"({"iterations":5})" << "LossFileGenVertex::create()"
                                        << "Error creating LossFileGenVertex: missing module property";
    QTest::newRow("import without filename")
        << "LossFileImportVertex" << R"({"fileName":"a.csv"})" << "LossFileImportVertex::create()"
        << "Error creating LossFileImportVertex: missing one or more properties";
    QTest::newRow("wrapper without lossFile")
        << "LossFileWrapperVertex" << R"({"lossfile":"00"})" << "LossFileWrapperVertex::create()"
        << "Error creating LossFileWrapperVertex: missing loss file property";
}

void TestVertices::createRequiresProperties()
{
    QFETCH(QString, className);
    QFETCH(QString, properties);
    QFETCH(QString, context);
    QFETCH(QString, message);
    const QJsonObject object = json(properties.toUtf8().constData());
    const Failure failure = failureOf([&] {
        // Any class name other than the first two falls through to LossFileWrapperVertex.
        if (className == QLatin1String("LossFileGenVertex"))
            ZR::LossFileGenVertex::create(1, object, QStringLiteral("v"));
        else if (className == QLatin1String("LossFileImportVertex"))
            ZR::LossFileImportVertex::create(1, object, QStringLiteral("v"));
        else
            ZR::LossFileWrapperVertex::create(1, object, QStringLiteral("v"));
    });
    QCOMPARE(failure.context, context);
    QCOMPARE(failure.message, message);
}

void TestVertices::registeredClasses()
{
    // Called before the factory builds anything, as in each test here that uses ModelFactory.
    ZR::registerElementClasses();
    const ZR::ModelFactory factory;
    // Edges name their source by id through "remote". The layer's two edges use two edge classes,
    // Pipe and LossFileEdge.
    const auto model = factory.create(QStringLiteral(R"({"name":"all","vertices":[
        {"class":"LossFileGenVertex","id":"gen","properties":{"iterations":1,"module":"x"}},
        {"class":"LossFileImportVertex","id":"import","properties":{"filename":"a.csv"}},
        {"class":"LossFileWrapperVertex","id":"wrap","properties":{"lossFile":"x"}},
        {"class":"LayerVertex","id":"layer","properties":{"module":"x"},
         "edges":[{"class":"Pipe","remote":"gen"},{"class":"LossFileEdge","remote":"import"}]},
        {"class":"PassThroughVertex","id":"pass","edges":[{"class":"Pipe","remote":"wrap"}]}]})"));
    const std::map<QString, QString> expected{{QStringLiteral("gen"), QStringLiteral("LossFileGenVertex")},
                                              {QStringLiteral("import"), QStringLiteral("LossFileImportVertex")},
                                              {QStringLiteral("wrap"), QStringLiteral("LossFileWrapperVertex")},
                                              {QStringLiteral("layer"), QStringLiteral("LayerVertex")},
                                              {QStringLiteral("pass"), QStringLiteral("PassThroughVertex")}};
    for (const auto &[id, className] : expected) {
        const ZR::Vertex *vertex = model->vertex(id);
        QVERIFY(vertex);
        QCOMPARE(vertex->className(), className);
    }
    // Only an Aggregation exposes its edges, so the vertex is cast before they are checked.
    const auto *layer = dynamic_cast<const ZR::Aggregation *>(model->vertex(QStringLiteral("layer")));
    QVERIFY(layer);
    // Edges keep the order in which the JSON lists them.
    QCOMPARE(layer->edges().size(), size_t(2));
    QCOMPARE(layer->edges().at(0)->className(), QStringLiteral("Pipe"));
    QCOMPARE(layer->edges().at(1)->className(), QStringLiteral("LossFileEdge"));
    QCOMPARE(layer->inputCount(), 2);
}

void TestVertices::equalSubGraphsShareOneResult()
{
    ZR::registerElementClasses();
    Fixture f;
    const HN::Hash ramp = f.storeModule(RampModule);
    const HN::Hash factor = f.storeModule(FactorModule);
    // Both models hold the same generator and layer; only the second has a
    // pass-through vertex after it, and the vertices sit elsewhere.
    const QString first = QStringLiteral(R"({"name":"first","vertices":[
        {"class":"LossFileGenVertex","id":"gen","xPos":0,"yPos":0,
         "properties":{"iterations":3,"module":"%1","Size":2}},
        {"class":"LayerVertex","id":"layer","xPos":10,"yPos":0,
         "properties":{"module":"%2","Factor":0.5},"edges":[{"class":"Pipe","remote":"gen"}]}]})")
                              .arg(ramp.toHex(), factor.toHex());
    const QString second = QStringLiteral(R"({"name":"second","vertices":[
        {"class":"LossFileGenVertex","id":"g","xPos":50,"yPos":50,
         "properties":{"Size":2,"module":"%1","iterations":3}},
        {"class":"LayerVertex","id":"l","properties":{"Factor":0.5,"module":"%2"},
         "edges":[{"class":"Pipe","name":"in","remote":"g"}]},
        {"class":"PassThroughVertex","id":"out","edges":[{"class":"Pipe","remote":"l"}]}]})")
                               .arg(ramp.toHex(), factor.toHex());
    const ZR::ModelFactory factory;
    const auto one = factory.create(first);
    const auto two = factory.create(second);
    const ZR::Vertex *layerOne = one->vertex(QStringLiteral("layer"));
    const ZR::Vertex *layerTwo = two->vertex(QStringLiteral("l"));
    QVERIFY(layerOne && layerTwo);
    QCOMPARE(layerOne->tash(), layerTwo->tash());

    // Worked example: Size 2 over 3 iterations gives Subject 2, 4 and 6. Factor 0.5 then gives
    // Layer 1, 2 and 3.
    QCOMPARE(f.run(*one->vertex(QStringLiteral("gen"))), qint64(3));
    QCOMPARE(f.run(*layerOne), qint64(3));
    // The second model finds both results there already.
    QVERIFY(f.repository.exists(two->vertex(QStringLiteral("g"))->tash()));
    QVERIFY(f.repository.exists(layerTwo->tash()));
    const ZR::Vertex *out = two->vertex(QStringLiteral("out"));
    // out reads l's result, which was stored by layerOne because the two share a tash.
    QCOMPARE(f.run(*out), qint64(3));
    f.verifyStored(*out, {"1,0,0,0 Layer=1.00 Subject=2.00", "2,0,0,0 Layer=2.00 Subject=4.00",
                          "3,0,0,0 Layer=3.00 Subject=6.00"});
    // Two modules and three results: one file per distinct tash.
    QCOMPARE(f.repositoryFiles().size(), 5);
}

// Qt Test's entry point without a GUI application. The moc include that follows is needed because
// a Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestVertices)
#include "tst_vertices.moc"
