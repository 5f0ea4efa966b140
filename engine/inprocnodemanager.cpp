#include "engine/inprocnodemanager.h"

#include "engine/nodedriver.h"
#include "engine/tq/responderfactory.h"
#include "framework/core/hnlogger.h"
#include "framework/threads/hnworker.h"

#include <chrono>
#include <thread>
#include <vector>

class InprocNodeManager::I : public HNWorker
{
public:
    I()
        : HNWorker(HNWorker::Coalesce)
    {
    }

    ~I() override
    {
        stopThread();
        // Creation order, each node stopping its own thread and its runner's.
        for (auto &driver : drivers)
            driver.reset();
    }

    std::vector<std::unique_ptr<NodeDriver>> drivers;

protected:
    // One run for the manager's whole life. Without nodes it returns at once
    // and the thread sleeps on its wake-up condition until it is stopped.
    void doWork() override
    {
        HN::Logger::send(HN::Logger::SysDomain, HN::Logger::Level::Info,
                         [] { return QStringLiteral("InprocNodeManager::I::doWork()"); });
        if (drivers.empty())
            return;
        while (!isStopping()) {
            for (auto &driver : drivers) {
                driver->poll();
                std::this_thread::sleep_for(std::chrono::seconds(1));
                if (isStopping())
                    return;
            }
        }
    }
};

InprocNodeManager::InprocNodeManager(int nodeCount, TQ::ResponderFactory &factory, HN::RepoManager &repository,
                                     HN::CacheManager &cache, HN::ThreadPool &pool, ZR::ModelFactory &modelFactory)
    : d(std::make_unique<I>())
{
    for (int number = 1; number <= nodeCount; ++number)
        d->drivers.push_back(
            std::make_unique<NodeDriver>(nodeId(number), factory.create(), repository, cache, pool, modelFactory));
    d->startThread();
    d->startWork();
}

InprocNodeManager::~InprocNodeManager() = default;

QString InprocNodeManager::nodeId(int number)
{
    return QStringLiteral("inproc:%1").arg(number, 4, 10, QLatin1Char('0'));
}
