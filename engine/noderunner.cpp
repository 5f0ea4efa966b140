#include "engine/noderunner.h"

#include "engine/element.h"
#include "engine/noderunnercontroller.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"
#include "framework/threads/hncancel.h"

#include <QDateTime>

#include <mutex>

class NodeRunner::I
{
public:
    I(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &pool,
      NodeRunnerController &controller)
        : repository(repository)
        , cache(cache)
        , pool(pool)
        , controller(controller)
    {
    }

    mutable std::mutex mutex;
    HN::Cancel cancel;
    const ZR::Element *element = nullptr;
    State state = State::Idle;
    const HN::RepoManager &repository;
    HN::CacheManager &cache;
    HN::ThreadPool &pool;
    NodeRunnerController &controller;
};

// Queue mode, one run per accepted post: a post that arrives while the run
// before it is still returning from its report must not be lost, or its node
// would wait for that element for ever.
NodeRunner::NodeRunner(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &pool,
                       NodeRunnerController &controller)
    : HNWorker(HNWorker::Queue)
    , d(std::make_unique<I>(repository, cache, pool, controller))
{
    HN::Logger::send(HN::Logger::SysDomain, HN::Logger::Level::Info,
                     [] { return QStringLiteral("NodeRunner::NodeRunner()"); });
    startThread();
}

NodeRunner::~NodeRunner()
{
    // A module that never ends would otherwise hold the engine's teardown.
    d->cancel.request();
    stopThread();
}

bool NodeRunner::postWork(const ZR::Element *element)
{
    bool busy = false;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        busy = d->state == State::Running;
        if (!busy) {
            d->element = element;
            d->state = State::Running;
        }
    }
    HN::Logger::send(HN::Logger::SysDomain, HN::Logger::Level::Info,
                     [&] { return QStringLiteral("NodeRunner::postWork() busy: %0").arg(busy ? 1 : 0); });
    if (busy)
        return false;
    startWork();
    return true;
}

NodeRunner::State NodeRunner::state() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->state;
}

void NodeRunner::doWork()
{
    HN::Logger::send(HN::Logger::SysDomain, HN::Logger::Level::Info,
                     [] { return QStringLiteral("NodeRunner::doWork()"); });

    const ZR::Element *element = nullptr;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->state != State::Running)
            return;
        element = d->element;
    }

    bool ok = false;
    qint64 rows = 0;
    QString error;
    try {
        if (!element)
            throw HN::Exception(QStringLiteral("NodeRunner::doWork()"), QStringLiteral("Error: no element to run"));
        HN::Cancel::Scope scope(d->cancel);
        rows = element->run(d->repository, d->cache, d->pool);
        ok = true;
    } catch (...) {
        error = HN::Exception::currentMessage(QStringLiteral("Unknown Exception Running Element"));
    }
    const QDateTime finish = QDateTime::currentDateTime();

    // Finished before the report: once the node has the outcome it may be
    // handed its next element at once and post it.
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->state = State::Finished;
    }
    if (ok)
        d->controller.complete(finish, rows);
    else
        d->controller.error(error);
}
