/*
 * Exercises LossFileEdge, which loads its remote's loss file from the cache or the repository,
 * applies the commands held in its properties, stores the result in the repository under the
 * edge's tash and leaves it in the cache. Each test builds a Fixture with a temporary repository,
 * a cache, a thread pool and a Test::Source remote. It seeds the input either as a binary file at
 * the remote's tash or directly in the cache. It then calls run() and checks the returned row
 * count, the stored file, the cached objects or the error text. The last test builds the same edge
 * through ModelFactory and checks task states.
 */
#include "tests/engine/testelements.h"

#include "engine/lossfileedge.h"
#include "engine/model.h"
#include "engine/modelfactory.h"
#include "framework/core/hnexception.h"
#include "framework/repo/hncachemanager.h"
#include "framework/repo/hnrepomanager.h"
#include "framework/threads/hnthreadpool.h"
#include "loss/lossfile.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using ZR::LossFile;
using Cached = HN::CacheManager::Object<LossFile>;

namespace {

// Parses literal JSON text into an object; text that does not parse, or parses to an array, gives
// an empty QJsonObject.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Four rows: model ids 1, 2, 1, 2 and Subject 50, 150, 250, 80.
LossFile input()
{
    LossFile file(10);
    // Subjects by row: rows 1 and 3 (model id 1) hold 50 and 250, rows 2 and 4 (model id 2) hold
    // 150 and 80; the filter tests below select from these.
    const int subjects[] = {50, 150, 250, 80};
    for (int i = 0; i < 4; ++i) {
        LossFile::Row row;
        row.header.iteration = i + 1;
        row.header.modelId = 1 + i % 2;
        row.header.eventId = 100 + i;
        row.meta[LossFile::LayerId] = 7;
        row.loss[LossFile::Subject] = HNDecimal(double(subjects[i]));
        file.append(row);
    }
    file.clean();
    return file;
}

// Reads the Subject column of every row in order, so two loss files can be compared by value with
// QCOMPARE; one Row buffer is refilled by row(i, row) on each pass.
QList<double> subjects(const LossFile &file)
{
    QList<double> values;
    LossFile::Row row;
    for (size_t i = 0; i < file.rowCount(); ++i) {
        file.row(i, row);
        values << row.loss[LossFile::Subject].toDouble();
    }
    return values;
}

// Per-test environment: a repository rooted in a fresh temporary directory, a cache, a thread
// pool, and a Test::Source with serial 1, id "a" and property n = "input" that serves as the
// edge's remote. The input is looked up under remote->tash(), so storeInput() and cacheInput()
// decide where run() finds it.
class Fixture
{
public:
    // Members are initialised in declaration order, so dir exists before repository takes
    // dir.path(); declaring dir after repository would hand it the path of an unconstructed
    // object.
    Fixture()
        : repository(dir.path())
        , cache(0)
        , pool(0)
        , remote(Test::Source::create(1, json(R"({"n":"input"})"), QStringLiteral("a")))
    {
    }

    // Saves input() to a repository temporary path, then moves it to the remote's tash, replacing
    // any file there, as if the remote had already run.
    void storeInput()
    {
        const QString temp = repository.temp();
        input().save(LossFile::Format::Binary, temp);
        QVERIFY(repository.move(temp, remote->tash(), HN::RepoManager::ExistHandling::Replace));
    }

    // Puts a copy of input() in the cache under the remote's tash without writing any repository
    // file.
    void cacheInput() { cache.store<LossFile>(remote->tash(), std::make_unique<LossFile>(input())); }

    // Builds the edge under test with serial 2, id "e" and the given properties, with remote as
    // its one input.
    std::unique_ptr<ZR::Edge> edge(const QJsonObject &properties)
    {
        return ZR::LossFileEdge::create(2, properties, QStringLiteral("e"), *remote);
    }

    // Returns null when nothing is cached under hash or the object is not a cached LossFile. The
    // returned pointer is kept alive by held, which the next call overwrites.
    const LossFile *cached(const HN::Hash &hash) const
    {
        held = std::dynamic_pointer_cast<const Cached>(cache.fetch(hash));
        return held ? &held->object() : nullptr;
    }

    QTemporaryDir dir;
    HN::RepoManager repository;
    HN::CacheManager cache;
    HN::ThreadPool pool;
    std::unique_ptr<ZR::Vertex> remote;
    // Mutable so that the const cached() can keep the last fetched object alive.
    mutable std::shared_ptr<const Cached> held;
};

// Returns the message of an HN::Exception thrown by call, or an empty string if call returns
// normally; other exception types propagate to the test framework.
QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const HN::Exception &e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TestLossFileEdge : public QObject
{
    Q_OBJECT

private slots:
    void identity()
    {
        Fixture f;
        // The properties are written in the order b, a; the tash text below lists them sorted by
        // key as key:value.
        const auto edge = f.edge(json(R"({"b":"2","a":1})"));
        QCOMPARE(edge->className(), QStringLiteral("LossFileEdge"));
        QCOMPARE(edge->version(), 6);
        QCOMPARE(edge->resultUnits(), QStringLiteral("Loss Rows"));
        QCOMPARE(edge->inputCount(), 1);
        // Tash text: the class name, the digits 11, the properties in key order, then the remote's
        // tash in hex; the edge's tash must be its SHA-256.
        const QString text = QStringLiteral("LossFileEdge11a:1b:2") + f.remote->tash().toHex();
        QCOMPARE(edge->tash().toHex(),
                 QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex()));
    }

    void copiesInputFromRepository()
    {
        Fixture f;
        f.storeInput();
        const auto edge = f.edge(QJsonObject());
        // Nothing is cached under the input's tash yet, so the rows can only come from the
        // repository file.
        QVERIFY(!f.cached(f.remote->tash()));
        // With empty properties all four rows pass through unchanged, as the comparisons below
        // confirm.
        QCOMPARE(edge->run(f.repository, f.cache, f.pool), qint64(4));

        QVERIFY(f.repository.exists(edge->tash()));
        const LossFile stored(f.repository.path(edge->tash(), false));
        QCOMPARE(subjects(stored), subjects(input()));
        // The input loaded from disk and the result both wait in the cache.
        QVERIFY(f.cached(f.remote->tash()));
        const LossFile *result = f.cached(edge->tash());
        QVERIFY(result);
        QCOMPARE(subjects(*result), subjects(input()));
    }

    void takesInputFromCache()
    {
        Fixture f;
        f.cacheInput(); // no repository file: the cache must be enough
        const auto edge = f.edge(json(R"({"cmd":"filter keep, Subject > 100","note":"a description"})"));
        // 150 and 250 exceed 100, and 50 and 80 are dropped, so 2 rows remain; the "note" member
        // does not change them.
        QCOMPARE(edge->run(f.repository, f.cache, f.pool), qint64(2));
        const LossFile stored(f.repository.path(edge->tash(), false));
        QCOMPARE(subjects(stored), (QList<double>{150, 250}));
        QCOMPARE(subjects(*f.cached(edge->tash())), (QList<double>{150, 250}));
        // The shared input is left as it was.
        QCOMPARE(subjects(*f.cached(f.remote->tash())), subjects(input()));
    }

    // Only a 64-digit lower-case hex string counts as a hash; each other row changes the case or
    // the length by one digit.
    void hashValuesBecomePaths_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("found");
        const QString hex = HN::Hash::fromString(QStringLiteral("model list")).toHex();
        QTest::newRow("lower case") << hex << true;
        QTest::newRow("upper case") << hex.toUpper() << false;
        QTest::newRow("63 digits") << hex.left(63) << false;
        QTest::newRow("65 digits") << hex + QLatin1Char('0') << false;
    }
    void hashValuesBecomePaths()
    {
        QFETCH(QString, value);
        QFETCH(bool, found);
        Fixture f;
        f.cacheInput();
        // An id list holding model id 2, kept in the repository under its hash.
        QFile list(f.repository.path(HN::Hash::fromString(QStringLiteral("model list")), true));
        QVERIFY(list.open(QIODevice::WriteOnly));
        QDataStream stream(&list);
        stream.setVersion(QDataStream::Qt_6_0);
        // Written with Qt_6_0 stream rules: a quint32 marker, a qint64 count of 1, then the single
        // qint32 id 2.
        stream << quint32(0x93A38C13) << qint64(1) << qint32(2);
        list.close();

        // The value under test is stored under the key "file" that command a names; b keeps rows
        // whose ModelId is in L.
        QJsonObject properties = json(R"({"a":"list L, file","b":"filter keep, ModelId, L"})");
        properties.insert(QStringLiteral("file"), value);
        const auto edge = f.edge(properties);
        if (found) {
            // The rows with model id 2 are the second and fourth, Subject 150 and 80.
            QCOMPARE(edge->run(f.repository, f.cache, f.pool), qint64(2));
            QCOMPARE(subjects(*f.cached(edge->tash())), (QList<double>{150, 80}));
        } else {
            // The id list is looked for under the value itself.
            const QString message = errorOf([&] { edge->run(f.repository, f.cache, f.pool); });
            // A failed run must quote the value in single quotes and leave no result file.
            QVERIFY2(message.contains(QLatin1Char('\'') + value + QLatin1Char('\'')), qPrintable(message));
            QVERIFY(!f.repository.exists(edge->tash()));
        }
    }

    void existingResultIsKept()
    {
        Fixture f;
        f.cacheInput();
        // Every row's Subject becomes 1, which the cached result shows while the old repository
        // file keeps its text.
        const auto edge = f.edge(json(R"({"x":"columnSet Subject,1"})"));
        QFile existing(f.repository.path(edge->tash(), true));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("computed before");
        existing.close();
        // run() still reports 4 rows and caches its own result, but it does not overwrite the file
        // already at the result's path.
        QCOMPARE(edge->run(f.repository, f.cache, f.pool), qint64(4));
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("computed before"));
        QCOMPARE(subjects(*f.cached(edge->tash())), (QList<double>{1, 1, 1, 1}));
        // The temporary copy went away rather than staying as litter.
        QDir bin(f.dir.path() + QStringLiteral("/bin"));
        // Counts the files in each subdirectory of bin; only the pre-placed file may remain,
        // because the input was only cached.
        int files = 0;
        for (const QString &sub : bin.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            files += QDir(bin.filePath(sub)).entryList(QDir::Files).size();
        QCOMPARE(files, 1);
    }

    void missingInputFails()
    {
        Fixture f;
        const auto edge = f.edge(QJsonObject());
        const QString path = f.repository.path(f.remote->tash(), false);
        // The expected text is whatever LossFile's constructor throws for the same missing path,
        // so run() must pass that error through unchanged.
        const QString expected = errorOf([&] { LossFile file(path); });
        QVERIFY(!expected.isEmpty());
        QCOMPARE(errorOf([&] { edge->run(f.repository, f.cache, f.pool); }), expected);
        QVERIFY(!f.repository.exists(edge->tash()));
        QVERIFY(!f.cached(edge->tash()));
    }

    void unsortedResultFails()
    {
        Fixture f;
        f.cacheInput();
        // Clearing LayerId yields a result that saving rejects as unsorted; nothing is stored or
        // cached afterwards.
        const auto edge = f.edge(json(R"({"x":"columnClear LayerId"})"));
        QCOMPARE(errorOf([&] { edge->run(f.repository, f.cache, f.pool); }), QStringLiteral("Error: saving unsorted file"));
        QVERIFY(!f.repository.exists(edge->tash()));
        QVERIFY(!f.cached(edge->tash()));
    }

    void unstoredResultFails()
    {
        Fixture f;
        f.cacheInput();
        const auto edge = f.edge(QJsonObject());
        // A plain file where the result's directory belongs: the move cannot succeed.
        const QString target = f.repository.path(edge->tash(), false);
        const QString subDir = QFileInfo(target).path();
        // Creates the parent of the result's subdirectory, then a plain file with the
        // subdirectory's name, so the final move fails.
        QVERIFY(QDir().mkpath(QFileInfo(subDir).path()));
        QFile blocker(subDir);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        const QString expected =
            QStringLiteral("Error: could not store result in repository, tash: %1").arg(edge->tash().toHex());
        QString message;
        // A fresh temporary path lands in the blocked directory once in 256
        // runs; saving fails first then, which is not what is tested here.
        for (int attempt = 0; attempt < 5; ++attempt) {
            message = errorOf([&] { edge->run(f.repository, f.cache, f.pool); });
            // Retries only while saving the temporary copy failed; after five such attempts the
            // last message is compared anyway.
            if (!message.startsWith(QStringLiteral("Error: opening file for writing")))
                break;
        }
        QCOMPARE(message, expected);
        QVERIFY(!f.repository.exists(edge->tash()));
        QVERIFY(!f.cached(edge->tash()));
    }

    void throughTheFactory()
    {
        // Registrations are global; the class names in the descriptor must match those registered
        // here.
        ZR::ModelFactory::registerVertex(QStringLiteral("TestSource"), &Test::Source::create);
        ZR::ModelFactory::registerAggregation(QStringLiteral("TestJoin"), &Test::Join::create);
        ZR::ModelFactory::registerEdge(QStringLiteral("LossFileEdge"), &ZR::LossFileEdge::create);
        // Dumping rows with Subject >= 150 removes 150 and 250 and leaves 50 and 80.
        const auto model = ZR::ModelFactory().create(QStringLiteral(R"({"name":"m","properties":{"n":"input"},
            "vertices":[{"class":"TestSource","id":"a","properties":{}},
                        {"class":"TestJoin","id":"b","edges":[
                            {"class":"LossFileEdge","remote":"a","properties":{"f":"filter dump, Subject >= 150"}}]}]})"));
        const auto *join = dynamic_cast<const ZR::Aggregation *>(model->vertex(QStringLiteral("b")));
        QVERIFY(join);
        const ZR::Edge *edge = join->edges().at(0);
        QCOMPARE(edge->className(), QStringLiteral("LossFileEdge"));

        Fixture f;
        // The model property reaches the source, so its tash is the fixture's.
        QVERIFY(model->vertex(QStringLiteral("a"))->tash() == f.remote->tash());
        f.storeInput();
        // The edge is looked up in the model by its tash and run against the fixture's repository,
        // where the input sits under the same remote tash.
        QCOMPARE(model->element(edge->tash())->run(f.repository, f.cache, f.pool), qint64(2));
        QCOMPARE(subjects(LossFile(f.repository.path(edge->tash(), false))), (QList<double>{50, 80}));

        Test::States states;
        // With its remote Complete the edge is Ready, while join b stays Waiting because its only
        // edge has not completed.
        states.set(*model->vertex(QStringLiteral("a")), ZR::TaskStateManager::Complete);
        QCOMPARE(edge->state(states), ZR::TaskStateManager::Ready);
        QCOMPARE(join->state(states), ZR::TaskStateManager::Waiting);
    }
};

QTEST_GUILESS_MAIN(TestLossFileEdge)
#include "tst_lossfileedge.moc"
