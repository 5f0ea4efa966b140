// Elements per second through the in-process nodes, beside the rate that one
// node poll a second would allow on its own.

#include "engine/appdriver.h"
#include "engine/datamanager.h"
#include "engine/model.h"
#include "engine/modelfactory.h"
#include "engine/vertex.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/core/hnsystemtools.h"
#include "framework/repo/hnrepomanager.h"
#include "tests/common/jobqueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <map>
#include <vector>

namespace {

// Number of vertices in the benchmark model; main also prints it as the seconds that the
// poll-a-second bound needs, so 200 elements at 1.0 element per second give 200 s.
constexpr int ElementCount = 200;
// Each runOnce gives up after this many seconds and returns -1.
constexpr int TimeoutSeconds = 600;

// Stores a few bytes as its result, so that the engine sees it complete.
class TrivialVertex : public ZR::Vertex
{
public:
    using ZR::Vertex::Vertex;

    // Must match the name that main registers with ModelFactory::registerVertex and the "class"
    // field that runOnce writes into every vertex of the descriptor.
    QString className() const override { return QStringLiteral("BenchTrivialVertex"); }
    int version() const override { return 1; }
    QString resultUnits() const override { return QStringLiteral("Loss Rows"); }
    // Writes one byte to the path the repository gives for this vertex's tash. runOnce counts the
    // element as done once that path exists. The returned count is 1 in every case.
    qint64 doRun(const HN::RepoManager &repository, HN::CacheManager &, HN::ThreadPool &) const override
    {
        QFile file(repository.path(tash(), true));
        if (file.open(QIODevice::WriteOnly))
            file.write("1");
        return 1;
    }

    // Calls ZR::Element::calcTash on the new vertex before returning it; both doRun and runOnce
    // locate the result through tash().
    static std::unique_ptr<ZR::Vertex> create(int serialNo, const QJsonObject &properties, const QString &id)
    {
        auto vertex = std::make_unique<TrivialVertex>(serialNo, properties, id);
        ZR::Element::calcTash(*vertex);
        return vertex;
    }
};

// Seconds from the engine's start until every result exists; negative on timeout.
double runOnce(int nodes)
{
    // Holds both the repository and the settings file and is removed when runOnce returns, so each
    // node count starts from an empty repository.
    QTemporaryDir dir;
    const QString repoDir = dir.filePath(QStringLiteral("Repo"));
    HNSettingsStore settings(dir.filePath(QStringLiteral("settings.ini")));
    settings.setValue(QStringLiteral("AppDriver.RepoDir"), repoDir);
    settings.setValue(QStringLiteral("AppDriver.NodeCount"), nodes);
    // settings is a local, so every return path below clears the global instance before settings
    // is destroyed.
    HNSettingsStore::setInstance(&settings);

    std::vector<QString> resultPaths;
    {
        // This scope destroys the repository, model, DataManager and JobWriter before the engine
        // is started and timed.
        HN::RepoManager repo(repoDir);
        QJsonArray vertices;
        // Ids run v000 to v199 (zero-padded to three digits), and each vertex's properties carry
        // its own i, so no two vertex descriptions are equal.
        for (int i = 0; i < ElementCount; ++i)
            vertices.append(QJsonObject{{"class", "BenchTrivialVertex"},
                                        {"id", QStringLiteral("v%1").arg(i, 3, 10, QLatin1Char('0'))},
                                        {"properties", QJsonObject{{"n", i}}}});
        const QString descriptor = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"name", "bench"}, {"vertices", vertices}}).toJson(QJsonDocument::Compact));
        const auto model = ZR::ModelFactory().create(descriptor);
        // The descriptor is stored under model->mash(), the same hash that addModel later puts
        // into the job.
        HN::SystemTools::writeTextFile(descriptor, repo.path(model->mash(), true));
        // The map is keyed by int, so resultPaths comes out in ascending key order.
        std::map<int, const ZR::Element *> elements;
        model->elements(elements);
        for (const auto &entry : elements)
            resultPaths.push_back(repo.path(entry.second->tash(), false));
        {
            // Constructed and destroyed before the JobWriter opens the file at
            // DataManager::databaseHash().
            ZR::DataManager data(repo);
            data.models();
        }
        JobWriter jobs(repo.path(ZR::DataManager::databaseHash(), false));
        // If either write fails, -1 is returned, and main reports it the same way as a timeout.
        if (!jobs.addModel(QStringLiteral("bench"), model->mash()) || !jobs.addJob(QStringLiteral("bench"), QString())) {
            HNSettingsStore::setInstance(nullptr);
            return -1;
        }
    }

    double seconds = -1;
    {
        QElapsedTimer timer;
        timer.start();
        // The timer starts before AppDriver is constructed, so the engine's start-up is part of
        // the measured time.
        AppDriver engine;
        size_t done = 0;
        while (timer.elapsed() < TimeoutSeconds * 1000) {
            // done only grows. A result that appears before an earlier one is counted once all
            // earlier paths exist, and already-found paths are never checked again.
            while (done < resultPaths.size() && QFileInfo::exists(resultPaths[done]))
                ++done;
            if (done == resultPaths.size()) {
                seconds = timer.elapsed() / 1000.0;
                break;
            }
            // The 5 ms sleep between checks can add up to about 5 ms to the measured time.
            QThread::msleep(5);
        }
    }
    HNSettingsStore::setInstance(nullptr);
    return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Registered before any runOnce, because the factory builds every vertex from its "class"
    // name.
    ZR::ModelFactory::registerVertex(QStringLiteral("BenchTrivialVertex"), TrivialVertex::create);

    std::printf("%d trivial elements of one whole-model job, in-process nodes\n", ElementCount);
    std::printf("bound set by one node poll a second, each handing out at most one element: 1.0 elements/s\n");
    for (int nodes : {1, 2, 4}) {
        const double seconds = runOnce(nodes);
        if (seconds < 0) {
            std::printf("nodes %d: not finished within %d s\n", nodes, TimeoutSeconds);
            continue;
        }
        std::printf("nodes %d: %.2f s, %.1f elements/s (poll-a-second bound: 1.0 elements/s, %.0f s)\n", nodes,
                    seconds, ElementCount / seconds, double(ElementCount));
    }
    return 0;
}
