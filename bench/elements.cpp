// Prints the time of a layer vertex and a pass-through vertex over two inputs
// of 5 M rows each (10 M rows combined), split into the steps of a
// computation: fetch of the inputs from the repository, combine and clean,
// the module (fetch, compile, run), save in the compressed binary form, and
// the move into the repository. Beside the sum of the steps stands the whole
// computation through the element, with a cold and with a warm cache,
// measured in the same run.
//
// Usage: bench_elements [rows per input]
#include "engine/elementcomputation.h"
#include "engine/layervertex.h"
#include "engine/lossfilewrappervertex.h"
#include "engine/passthroughvertex.h"
#include "engine/pipe.h"
#include "framework/core/hnsystemtools.h"
#include "framework/repo/hncachemanager.h"
#include "framework/repo/hnrepomanager.h"
#include "framework/threads/hnthreadpool.h"
#include "loss/layer.h"
#include "loss/lossfile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr size_t DefaultRowsPerInput = 5000000;
constexpr int Iterations = 10000;

const QString LayerModule = QStringLiteral(R"(
Properties:
    Retention
    Limit
Occurrence:
    OccLayer = min(max(OccSubject - Retention, 0), Limit)
Allocation:
    Layer = if (OccSubject != 0, OccLayer * Subject / OccSubject, 0)
)");

// Sorted rows spread evenly over the iterations; each input has its own
// model id, so combining merges nothing and the clean has real work.
ZR::LossFile makeInput(size_t rows, qint32 modelId)
{
    ZR::LossFile file(Iterations);
    quint64 state = 0x9E3779B97F4A7C15ull + quint64(modelId);
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const size_t perIteration = (rows + Iterations - 1) / Iterations;
    ZR::LossFile::Row row;
    for (size_t i = 0; i < rows; ++i) {
        row.header.iteration = qint32(i / perIteration) + 1;
        row.header.date = 1 + qint32(i % perIteration) / 10;
        row.header.modelId = modelId;
        row.header.eventId = qint32(i % perIteration) + 1;
        row.loss[ZR::LossFile::Subject] = HNDecimal::fromCount(qint64(100 + next() % 2000000));
        file.append(row);
    }
    return file;
}

double seconds(QElapsedTimer &timer)
{
    const double s = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    return s;
}

struct Steps
{
    double fetch = 0;
    double combine = 0;
    double module = 0;
    double save = 0;
    double move = 0;
    qint64 rows = 0;
    qint64 bytes = 0;

    double total() const { return fetch + combine + module + save + move; }
};

// The element's steps one by one, each timed, over a cold cache.
Steps measureSteps(const ZR::Aggregation &vertex, const ZR::Tash &target, bool layer,
                   const HN::RepoManager &repository, const QString &moduleHex)
{
    HN::CacheManager cache(0);
    Steps steps;
    QElapsedTimer timer;
    timer.start();

    std::vector<std::shared_ptr<const ZR::LossFile>> held;
    std::vector<const ZR::LossFile *> inputs;
    for (const ZR::Edge *edge : vertex.edges()) {
        held.push_back(ZR::ElementComputation::fetchInput(*edge, repository, cache));
        inputs.push_back(held.back().get());
    }
    steps.fetch = seconds(timer);

    ZR::LossFile combined(inputs);
    steps.combine = seconds(timer);

    if (layer) {
        ZR::Layer module;
        module.setProperty(QStringLiteral("Retention"), 5000);
        module.setProperty(QStringLiteral("Limit"), 10000);
        module.compile(ZR::ElementComputation::fetchModule(moduleHex, repository, cache, QStringLiteral("bench")));
        module.process(combined);
        steps.module = seconds(timer);
    }

    steps.rows = qint64(combined.rowCount());
    const QString tmp = repository.temp();
    combined.save(ZR::LossFile::Format::Binary, tmp);
    steps.save = seconds(timer);
    steps.bytes = QFileInfo(tmp).size();

    if (!repository.move(tmp, target, HN::RepoManager::ExistHandling::Replace))
        std::fprintf(stderr, "move failed\n");
    steps.move = seconds(timer);
    return steps;
}

// The whole computation through the element; a fresh repository target each
// time, so that the move is a real rename.
double measureRun(const ZR::Element &vertex, const HN::RepoManager &repository, HN::CacheManager &cache,
                  HN::ThreadPool &pool)
{
    QFile::remove(repository.path(vertex.tash(), false));
    QElapsedTimer timer;
    timer.start();
    vertex.run(repository, cache, pool);
    return seconds(timer);
}

void print(const char *name, const Steps &steps, double cold, double warm)
{
    std::printf("%s: %lld result rows, %.1f MB saved\n", name, static_cast<long long>(steps.rows),
                double(steps.bytes) / 1e6);
    std::printf("  fetch          %8.3f s\n", steps.fetch);
    std::printf("  combine/clean  %8.3f s\n", steps.combine);
    std::printf("  module         %8.3f s\n", steps.module);
    std::printf("  save           %8.3f s\n", steps.save);
    std::printf("  move           %8.3f s\n", steps.move);
    std::printf("  sum of steps   %8.3f s   whole run, cold cache %8.3f s, warm cache %8.3f s\n", steps.total(), cold,
                warm);
}

} // namespace

int main(int argc, char **argv)
{
    const size_t rowsPerInput = argc > 1 ? size_t(std::strtoull(argv[1], nullptr, 10)) : DefaultRowsPerInput;
    QTemporaryDir dir;
    HN::RepoManager repository(dir.path());
    HN::ThreadPool pool(0);

    // Two upstream vertices whose results lie in the repository.
    int serial = 0;
    std::vector<std::unique_ptr<ZR::Vertex>> sources;
    QElapsedTimer timer;
    timer.start();
    for (qint32 modelId : {1, 2}) {
        QJsonObject properties{{QStringLiteral("lossFile"), QStringLiteral("input %1").arg(modelId)}};
        sources.push_back(ZR::LossFileWrapperVertex::create(++serial, properties, QString::number(modelId)));
        makeInput(rowsPerInput, modelId)
            .save(ZR::LossFile::Format::Binary, repository.path(sources.back()->tash(), true));
    }
    std::printf("inputs: 2 x %zu rows written in %.3f s\n", rowsPerInput, seconds(timer));

    const HN::Hash moduleHash = HN::Hash::fromString(LayerModule);
    HN::SystemTools::writeTextFile(LayerModule, repository.path(moduleHash, true));

    auto edges = [&] {
        std::vector<std::unique_ptr<ZR::Edge>> list;
        for (const auto &source : sources)
            list.push_back(ZR::Pipe::create(++serial, QJsonObject(), QStringLiteral("in"), *source));
        return list;
    };
    auto passEdges = edges();
    const auto pass = ZR::PassThroughVertex::create(++serial, QJsonObject(), QStringLiteral("pass"), passEdges);
    auto layerEdges = edges();
    const auto layer = ZR::LayerVertex::create(
        ++serial,
        QJsonObject{{QStringLiteral("module"), moduleHash.toHex()},
                    {QStringLiteral("Retention"), 5000},
                    {QStringLiteral("Limit"), 10000}},
        QStringLiteral("layer"), layerEdges);

    for (const ZR::Aggregation *vertex : std::vector<const ZR::Aggregation *>{pass.get(), layer.get()}) {
        const bool isLayer = vertex == layer.get();
        const Steps steps = measureSteps(*vertex, vertex->tash(), isLayer, repository, moduleHash.toHex());
        HN::CacheManager cache(0);
        const double cold = measureRun(*vertex, repository, cache, pool);
        const double warm = measureRun(*vertex, repository, cache, pool);
        print(isLayer ? "LayerVertex" : "PassThroughVertex", steps, cold, warm);
    }
    return 0;
}
