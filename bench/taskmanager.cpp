// Prints task() and poll() calls per second and their 99th-percentile
// latency, from 1 and from 8 threads (one node each), for models of about 100
// and 10 000 elements shaped as a chain, a fan-in and a chain of diamonds.
// Nothing completes during a run, so every task() walks the whole model as a
// hand-out on a busy engine does. Beside them stands one bare state walk of
// the model through the task manager (Element::state of every element, the
// work inside task()), measured in the same run.
//
// Usage: bench_taskmanager [seconds per run]
#include "tests/engine/testelements.h"

#include "engine/datamanager.h"
#include "engine/element.h"
#include "engine/model.h"
#include "engine/modelfactory.h"
#include "engine/modelmanager.h"
#include "engine/taskmanager.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/repo/hnrepomanager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int Threads = 8;

QString source(const QString &id)
{
    return QStringLiteral("{\"class\":\"TestSource\",\"id\":\"%1\",\"properties\":{\"p\":\"%1\"}}").arg(id);
}

QString join(const QString &id, const QStringList &remotes)
{
    QStringList edges;
    for (const QString &remote : remotes)
        edges << QStringLiteral("{\"class\":\"TestLink\",\"remote\":\"%1\"}").arg(remote);
    return QStringLiteral("{\"class\":\"TestJoin\",\"id\":\"%1\",\"properties\":{\"p\":\"%1\"},\"edges\":[%2]}")
        .arg(id, edges.join(QLatin1Char(',')));
}

QByteArray descriptor(const QString &name, const QStringList &vertices)
{
    return QStringLiteral("{\"name\":\"%1\",\"vertices\":[%2]}").arg(name, vertices.join(QLatin1Char(','))).toUtf8();
}

// A source and joins of one edge each: 2 elements per step.
QByteArray chain(const QString &name, int elements)
{
    QStringList vertices{source(QStringLiteral("v0"))};
    for (int i = 1; 1 + 2 * i <= elements; ++i)
        vertices << join(QStringLiteral("v%1").arg(i), {QStringLiteral("v%1").arg(i - 1)});
    return descriptor(name, vertices);
}

// Sources into one join: 2 elements per source.
QByteArray fanIn(const QString &name, int elements)
{
    QStringList vertices;
    QStringList remotes;
    for (int i = 0; 2 * (i + 1) + 1 <= elements; ++i) {
        vertices << source(QStringLiteral("s%1").arg(i));
        remotes << QStringLiteral("s%1").arg(i);
    }
    vertices << join(QStringLiteral("sink"), remotes);
    return descriptor(name, vertices);
}

// Each diamond: two joins on the top and one join under both, 7 elements.
QByteArray diamonds(const QString &name, int elements)
{
    QStringList vertices{source(QStringLiteral("t0"))};
    for (int i = 1; 1 + 7 * i <= elements; ++i) {
        const QString top = QStringLiteral("t%1").arg(i - 1);
        vertices << join(QStringLiteral("l%1").arg(i), {top}) << join(QStringLiteral("r%1").arg(i), {top})
                 << join(QStringLiteral("t%1").arg(i), {QStringLiteral("l%1").arg(i), QStringLiteral("r%1").arg(i)});
    }
    return descriptor(name, vertices);
}

struct Figures
{
    double taskPerSecond = 0;
    double taskP99Ms = 0;
    double pollPerSecond = 0;
    double pollP99Ms = 0;
};

double p99(std::vector<qint64> &nanoseconds)
{
    if (nanoseconds.empty())
        return 0;
    std::sort(nanoseconds.begin(), nanoseconds.end());
    return nanoseconds[std::min(nanoseconds.size() - 1, nanoseconds.size() * 99 / 100)] / 1e6;
}

// Each thread is a node: it reports on the element it holds, then asks for
// the next, until the time is up.
Figures run(ZR::TaskManager &tasks, int threads, double seconds)
{
    std::vector<std::vector<qint64>> taskTimes(threads), pollTimes(threads);
    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const QString node = QStringLiteral("bench:%1").arg(t, 4, 10, QLatin1Char('0'));
            ZR::Tash held;
            QElapsedTimer timer;
            do {
                if (held != ZR::Tash()) {
                    timer.start();
                    tasks.poll(ZR::TaskManager::PollInfo{held, node, QString(), 1});
                    pollTimes[t].push_back(timer.nsecsElapsed());
                }
                timer.start();
                held = tasks.task(node).tash;
                taskTimes[t].push_back(timer.nsecsElapsed());
            } while (wall.nsecsElapsed() < qint64(seconds * 1e9));
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    const double elapsed = wall.nsecsElapsed() / 1e9;
    std::vector<qint64> allTask, allPoll;
    for (int t = 0; t < threads; ++t) {
        allTask.insert(allTask.end(), taskTimes[t].begin(), taskTimes[t].end());
        allPoll.insert(allPoll.end(), pollTimes[t].begin(), pollTimes[t].end());
    }
    Figures figures;
    figures.taskPerSecond = allTask.size() / elapsed;
    figures.pollPerSecond = allPoll.size() / elapsed;
    figures.taskP99Ms = p99(allTask);
    figures.pollP99Ms = p99(allPoll);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    HNSettingsStore settings(dir.filePath(QStringLiteral("settings.ini")));
    // Only the first pass runs, at start-up.
    settings.setValue(QStringLiteral("Engine.TaskManager.PollPeriodSec"), 3600);
    HNSettingsStore::setInstance(&settings);

    ZR::ModelFactory::registerVertex(QStringLiteral("TestSource"), &Test::Source::create);
    ZR::ModelFactory::registerAggregation(QStringLiteral("TestJoin"), &Test::Join::create);
    ZR::ModelFactory::registerEdge(QStringLiteral("TestLink"), &Test::Link::create);

    struct Shape
    {
        const char *name;
        QByteArray (*build)(const QString &, int);
    };
    const Shape shapes[] = {{"chain", &chain}, {"fan-in", &fanIn}, {"diamonds", &diamonds}};

    std::printf("%-9s %8s %8s | %12s %10s %12s %10s | %12s\n", "shape", "elements", "threads", "task/s",
                "task p99", "poll/s", "poll p99", "state walk");
    for (const int size : {100, 10000}) {
        for (const Shape &shape : shapes) {
            // A fresh repository and job database per model: one job only.
            QTemporaryDir runDir;
            HN::RepoManager repo(runDir.filePath(QStringLiteral("repo")));
            ZR::DataManager data(repo);
            const QByteArray bytes = shape.build(QStringLiteral("M"), size);
            const HN::Hash mash = HN::Hash::fromString(QString::fromUtf8(bytes));
            {
                QFile file(repo.path(mash, true));
                if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                    return 1;
            }
            {
                sqlite3 *db = nullptr;
                sqlite3_open(repo.path(ZR::DataManager::databaseHash(), false).toUtf8().constData(), &db);
                const QByteArray sql = QStringLiteral("INSERT INTO Model VALUES ('M', '%1');"
                                                      "INSERT INTO Job VALUES ('M', '', 1, 0, 0, 0, 0);")
                                           .arg(mash.toHex())
                                           .toUtf8();
                sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
                sqlite3_close(db);
            }
            ZR::ModelManager models(repo, data);
            const std::shared_ptr<const ZR::Model> model = models.model(QStringLiteral("M"));
            if (!model) {
                std::fprintf(stderr, "model %s did not load\n", shape.name);
                return 1;
            }
            std::map<int, const ZR::Element *> elements;
            model->elements(elements);

            ZR::TaskManager tasks(repo, models, data);
            QElapsedTimer walk;
            walk.start();
            int ready = 0;
            for (const auto &entry : elements)
                ready += entry.second->state(tasks) == ZR::TaskStateManager::Ready ? 1 : 0;
            const double walkMs = walk.nsecsElapsed() / 1e6;

            for (const int threads : {1, Threads}) {
                const Figures f = run(tasks, threads, seconds);
                std::printf("%-9s %8zu %8d | %12.1f %8.3fms %12.1f %8.3fms | %10.3fms (%d ready)\n", shape.name,
                            elements.size(), threads, f.taskPerSecond, f.taskP99Ms, f.pollPerSecond, f.pollP99Ms,
                            walkMs, ready);
                std::fflush(stdout);
            }
        }
    }
    HNSettingsStore::setInstance(nullptr);
    return 0;
}
