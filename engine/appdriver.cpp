#include "engine/appdriver.h"

#include "engine/datamanager.h"
#include "engine/inprocnodemanager.h"
#include "engine/inprocnoderesponderfactory.h"
#include "engine/modelfactory.h"
#include "engine/modelmanager.h"
#include "engine/nodemanager.h"
#include "engine/taskmanager.h"
#include "framework/core/hnsettings.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/repo/hncachemanager.h"
#include "framework/repo/hngc.h"
#include "framework/repo/hnrepomanager.h"

namespace {
// The cache admits a new object only while more than this is available.
constexpr qint64 CacheMinimumFreeMemory = 64ll * 1024 * 1024;
// A pool without threads never runs a background load; thousands of threads
// only crowd the machine.
constexpr int MinThreadCount = 1;
constexpr int MaxThreadCount = 256;
} // namespace

class AppDriver::I
{
public:
    I() = default;
    // Explicit so that a half-built engine comes down in the same order as a
    // whole one: every thread that uses an object stops before it goes.
    ~I()
    {
        nodes.reset();
        if (gc && models)
            gc->removeProvidor(models.get());
        gc.reset();
        modelFactory.reset();
        nodeManager.reset();
        tasks.reset();
        models.reset();
        data.reset();
        cache.reset();
        repo.reset();
    }

    std::unique_ptr<HN::RepoManager> repo;
    std::unique_ptr<HN::CacheManager> cache;
    std::unique_ptr<ZR::DataManager> data;
    std::unique_ptr<ZR::ModelManager> models;
    std::unique_ptr<ZR::TaskManager> tasks;
    std::unique_ptr<ZR::NodeManager> nodeManager;
    std::unique_ptr<ZR::ModelFactory> modelFactory;
    std::unique_ptr<HN::GC> gc;
    std::unique_ptr<InprocNodeManager> nodes;
};

AppDriver::AppDriver()
    : HN::ThreadPool(0)
    , d(std::make_unique<I>())
{
    setThreadCount(qBound(MinThreadCount, HNSettingsStore::read(HN::Settings::AppDriverThreadCount), MaxThreadCount));
    initEngine();
    initNodes();
}

AppDriver::~AppDriver() = default;

void AppDriver::initEngine()
{
    d->repo = std::make_unique<HN::RepoManager>(HNSettingsStore::read(HN::Settings::AppDriverRepoDir));
    d->cache = std::make_unique<HN::CacheManager>(CacheMinimumFreeMemory);
    d->data = std::make_unique<ZR::DataManager>(*d->repo);
    d->models = std::make_unique<ZR::ModelManager>(*d->repo, *d->data);
    d->tasks = std::make_unique<ZR::TaskManager>(*d->repo, *d->models, *d->data);
    d->modelFactory = std::make_unique<ZR::ModelFactory>();
    d->nodeManager = std::make_unique<ZR::NodeManager>();
    d->gc = std::make_unique<HN::GC>(*d->repo);
    d->gc->addProvidor(d->models.get());
    d->gc->pin(ZR::DataManager::databaseHash());
    d->gc->start();
}

void AppDriver::initNodes()
{
    ZR::InprocNodeResponderFactory responders(*d->nodeManager, *d->tasks);
    const int count = HNSettingsStore::read(HN::Settings::AppDriverNodeCount);
    d->nodes = std::make_unique<InprocNodeManager>(count, responders, *d->repo, *d->cache, *this, *d->modelFactory);
}

HN::RepoManager &AppDriver::repoManager() const
{
    return *d->repo;
}

HN::GC &AppDriver::gc() const
{
    return *d->gc;
}
