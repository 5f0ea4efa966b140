#include "engine/taskmanager.h"

#include "engine/datamanager.h"
#include "engine/element.h"
#include "engine/model.h"
#include "engine/modelmanager.h"
#include "engine/vertex.h"
#include "framework/core/hnlogger.h"
#include "framework/core/hnsettings.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/repo/hnrepomanager.h"
#include "framework/threads/hnworker.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZR {

namespace {

constexpr int Sys = HN::Logger::SysDomain;

using ElementMap = std::map<int, const Element *>;

// The states of one job's elements, settled by serial number, so that every
// input is settled before the elements that read it. A settled element
// answers for its tash with a state that ends the derivation there: Ready
// and Waiting as Running, which every input rule reads as it reads them
// ("neither complete nor in error"). Without it each element's state is
// derived again down to the sources, quadratic in the depth of the graph.
// Only the settled Ready elements are handed out, so the stand-in never
// reaches a caller.
class Walk : public TaskStateManager
{
public:
    // The manager must outlive the walk; any tash not settled yet is asked of it.
    explicit Walk(const TaskStateManager &manager)
        : m_manager(manager)
    {
    }

    State state(const Tash &tash) const override
    {
        // A settled tash answers from the cache, so an element's derivation stops at inputs that
        // were settled earlier.
        const auto found = m_settled.find(tash);
        return found == m_settled.end() ? m_manager.state(tash) : found->second;
    }

    // The element's inputs must be settled already.
    State settle(const Element &element)
    {
        // The element derives its state through this walk, so its inputs answer from the cache
        // rather than from the manager.
        const State result = element.state(*this);
        // emplace keeps the first entry when two elements share a tash. The caller still gets the
        // real result, so a Ready element stays Ready in task()'s own map.
        m_settled.emplace(element.tash(), result == Ready || result == Waiting ? Running : result);
        return result;
    }

private:
    const TaskStateManager &m_manager;
    std::unordered_map<Tash, State, HN::Hash::Hasher> m_settled;
};

} // namespace

// Serves as the state manager that Walk falls back to and as the worker whose doWork pass repeats
// until the thread stops.
class TaskManager::I : public TaskStateManager, public HNWorker
{
public:
    I(ModelManager &models, const HN::RepoManager &repository, DataManager &data, Clock clock);
    ~I() override;

    State state(const Tash &tash) const override;
    Task task(const QString &nodeId);
    void poll(const PollInfo &info);

protected:
    void doWork() override;

private:
    void cleanupJobs();
    void cleanupTasks();
    void updateStats();

    // An empty clock falls back to the system's UTC time.
    QDateTime now() const { return clock ? clock() : QDateTime::currentDateTimeUtc(); }
    // Call with the lock held.
    bool assigned(const Tash &tash) const;
    // Call with the lock held. Counts the failure of the node's current
    // hand-out of the tash once, however often and by whichever road it is
    // reported; false when it was counted already.
    bool recordError(const Tash &tash, const QString &nodeId, const QString &text);

    // Mutable so that the const state() can lock it.
    mutable std::mutex mutex;
    ModelManager &models;
    const HN::RepoManager &repository;
    DataManager &data;
    // These three defaults are replaced in the constructor by the stored settings.
    int maxErrors = 10;
    int nodeLostTimeoutSec = 120;
    int pollPeriodSec = 15;
    // Node id to the tash it holds. Because the map is keyed by node, a node holds at most one
    // tash.
    std::unordered_map<QString, Tash> assignments;
    // The failures counted per tash; state() reads the tash as Error once their number reaches
    // maxErrors.
    std::unordered_map<Tash, std::vector<TaskError>, HN::Hash::Hasher> errors;
    // Per tash, the nodes whose latest hand-out of it has had its failure
    // counted; a new hand-out to the node clears its entry.
    std::unordered_map<Tash, std::set<QString>, HN::Hash::Hasher> failedHandouts;
    const Clock clock;
};

// The settings are read before the worker starts, so its first pass already runs with them.
TaskManager::I::I(ModelManager &models, const HN::RepoManager &repository, DataManager &data, Clock clock)
    : HNWorker(HNWorker::Queue)
    , models(models)
    , repository(repository)
    , data(data)
    , clock(std::move(clock))
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("TaskManager::I::I()"); });
    maxErrors = HNSettingsStore::read(HN::Settings::EngineTaskManagerMaxErrors);
    nodeLostTimeoutSec = HNSettingsStore::read(HN::Settings::EngineTaskManagerNodeLostTimeoutSec);
    pollPeriodSec = HNSettingsStore::read(HN::Settings::EngineTaskManagerPollPeriodSec);
    startThread();
    startWork();
}

TaskManager::I::~I()
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("TaskManager::I::~I()"); });
    // The thread stops here, in the body, before any member that a pass reads is destroyed.
    stopThread();
}

// The map is keyed by node, so finding the holder of a tash needs a linear scan.
bool TaskManager::I::assigned(const Tash &tash) const
{
    for (const auto &assignment : assignments) {
        if (assignment.second == tash)
            return true;
    }
    return false;
}

bool TaskManager::I::recordError(const Tash &tash, const QString &nodeId, const QString &text)
{
    // insert reports false when the node is already in the set. For example, an error poll
    // followed by a time-out for the same hand-out adds only one error.
    if (!failedHandouts[tash].insert(nodeId).second)
        return false;
    errors[tash].push_back(TaskError{nodeId, text, now()});
    return true;
}

// The repository is checked first, so a stored result is Complete even while a node still holds
// the tash or has errors against it. Otherwise an assigned tash is Running, one with at least
// maxErrors errors is Error, and any other tash is Unknown. With maxErrors 10, nine errors leave
// it Unknown and ten make it Error.
TaskStateManager::State TaskManager::I::state(const Tash &tash) const
{
    HN::Logger::send(Sys, HN::Logger::Level::Debug, [] { return QStringLiteral("TaskManager::I::state()"); });
    State result = Unknown;
    if (repository.exists(tash)) {
        result = Complete;
    } else {
        std::lock_guard<std::mutex> lock(mutex);
        if (assigned(tash)) {
            result = Running;
        } else {
            const auto found = errors.find(tash);
            const size_t count = found == errors.end() ? 0 : found->second.size();
            // Both sides are widened to qint64, so a maxErrors of zero or less marks every
            // unassigned, incomplete tash as Error.
            if (qint64(count) >= qint64(maxErrors))
                result = Error;
        }
    }
    HN::Logger::send(Sys, HN::Logger::Level::Debug, [&] {
        return QStringLiteral("TaskManager::I::state() tash: %1 result: %2").arg(tash.toHex(), stateName(result));
    });
    return result;
}

TaskManager::Task TaskManager::I::task(const QString &nodeId)
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [&] { return QStringLiteral("TaskManager::I::task() nodeId: %1").arg(nodeId); });
    // The jobs are read before locking, so the data layer is never called while the mutex is held
    // here.
    const std::vector<Data::Job> jobs = data.jobs();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The node gives up its previous tash first. That tash stops reading as Running and can be
        // settled Ready and handed back to the same node.
        assignments.erase(nodeId);
    }
    for (const Data::Job &job : jobs) {
        if (job.paused)
            continue;
        const std::shared_ptr<const Model> model = models.model(job.model);
        if (!model)
            continue;

        // An empty vertex name means the job covers the whole model. A named vertex the model
        // lacks skips the job.
        const Vertex *vertex = job.vertex.isEmpty() ? nullptr : model->vertex(job.vertex);
        if (!job.vertex.isEmpty() && !vertex)
            continue;
        ElementMap candidates;
        if (vertex)
            vertex->elements(candidates);
        else
            model->elements(candidates);
        // A fresh walk per job: states are settled against the assignments and errors as they
        // stand when that job is looked at.
        Walk walk(*this);
        std::map<int, State> states;
        for (const auto &entry : candidates)
            states[entry.first] = walk.settle(*entry.second);
        if (vertex) {
            // When the vertex's own serial is not among the candidates, operator[] yields Unknown
            // and the job goes on.
            const State vertexState = states[vertex->serialNo()];
            if (vertexState == Error || vertexState == Complete)
                continue;
        } else if (std::any_of(states.begin(), states.end(), [](const auto &entry) { return entry.second == Error; })) {
            continue;
        }

        // Candidates are visited in ascending serial order, so the lowest-numbered Ready element
        // that is free is handed out.
        for (const auto &[serialNo, element] : candidates) {
            if (states[serialNo] != Ready)
                continue;
            const Tash tash = element->tash();
            {
                // The test and the assignment in one section: two nodes never
                // receive the same element.
                std::lock_guard<std::mutex> lock(mutex);
                // Another node may have taken the element since it was settled, or may have held
                // it all along.
                if (assigned(tash))
                    continue;
                assignments[nodeId] = tash;
                // A new hand-out clears this node's counted mark, so a failure of the new attempt
                // counts again.
                const auto failed = failedHandouts.find(tash);
                if (failed != failedHandouts.end())
                    failed->second.erase(nodeId);
            }
            HN::Logger::send(Sys, HN::Logger::Level::Info, [&, serialNo = serialNo] {
                return QStringLiteral("TaskManager::I::task() Model: %1, serial: %2, tash: %3 assigned to node: %4")
                    .arg(model->name())
                    .arg(serialNo)
                    .arg(tash.toHex(), nodeId);
            });
            // Fields not set below are carried over from the row data.taskInfo returns.
            Data::TaskInfo row = data.taskInfo(tash).second;
            row.tash = tash;
            row.nodeId = nodeId;
            // start and lastPoll begin equal, so the node-lost clock in cleanupTasks runs from the
            // moment of hand-out.
            row.start = now();
            row.lastPoll = row.start;
            data.upsert(row);
            return Task{model->mash(), tash};
        }
    }
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("TaskManager::I::task() Nothing to do"); });
    return Task{};
}

// Every report refreshes lastPoll, which keeps cleanupTasks from taking the tash back. A report
// from an unexpected node is logged, but the row is still rewritten for the reporting node.
void TaskManager::I::poll(const PollInfo &info)
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [&] { return QStringLiteral("TaskManager::I::poll() tash: %1").arg(info.tash.toHex()); });
    Data::TaskInfo row = data.taskInfo(info.tash).second;
    if (!row.nodeId.isEmpty() && row.nodeId != info.nodeId) {
        HN::Logger::send(Sys, HN::Logger::Level::Error, [&] {
            return QStringLiteral("TaskManager::I::poll Error: wrong node working on tash node: %1, tash: %2")
                .arg(info.nodeId, info.tash.toHex());
        });
    }
    row.tash = info.tash;
    row.lastPoll = now();
    row.nodeId = info.nodeId;
    // A size of 0 means none was reported, so the stored size is kept.
    if (info.resultSize != 0)
        row.resultSize = info.resultSize;
    if (!info.error.isEmpty()) {
        row.lastError = info.error;
        // The lock covers only the in-memory error record; the row is written after it is
        // released.
        std::lock_guard<std::mutex> lock(mutex);
        recordError(info.tash, info.nodeId, info.error);
    }
    data.upsert(row);
}

// Once stopping, the pass returns without queuing another. cleanupJobs runs first because it
// reloads the models that cleanupTasks and updateStats read. Passes are spaced by pollPeriodSec
// plus the time the pass itself takes.
void TaskManager::I::doWork()
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("TaskManager::I::doWork()"); });
    if (isStopping())
        return;
    cleanupJobs();
    cleanupTasks();
    updateStats();
    sleep(pollPeriodSec);
    startWork();
}

void TaskManager::I::cleanupJobs()
{
    HN::Logger::send(Sys, HN::Logger::Level::Debug, [] { return QStringLiteral("TaskManager::I::cleanupJobs()"); });
    // Models registered since the last pass are loaded from the snapshot the
    // jobs come from, so a job is only judged against a Model table at least
    // as new as itself. A model missing because the tables could not be read
    // is no reason to delete its jobs.
    std::vector<Data::Model> rows;
    std::vector<Data::Job> jobs;
    // reload fills both tables from one snapshot. A failed read returns before any job is judged.
    if (!models.reload(rows, jobs)) {
        HN::Logger::send(Sys, HN::Logger::Level::Error, [] {
            return QStringLiteral("TaskManager::I::cleanupJobs() Error: the job database could not be read, "
                                  "no job is removed");
        });
        return;
    }
    // Indexed by name; if two rows share a name, the later one wins.
    std::map<QString, Data::Model> named;
    for (const Data::Model &row : rows)
        named[row.name] = row;
    std::vector<Data::Job> orphans;
    for (const Data::Job &job : jobs) {
        // A job whose model is loaded is never an orphan.
        if (models.model(job.model))
            continue;
        // Another program stores the descriptor and then names it; until it
        // is there the job waits for a later pass. A mash that is no hash
        // names nothing that can arrive.
        const auto row = named.find(job.model);
        // A job becomes an orphan when its model has no row, has a default Mash, or has a
        // descriptor that failed to load.
        if (row != named.end() && row->second.mash != Mash() && !models.loadFailed(row->second)) {
            HN::Logger::send(Sys, HN::Logger::Level::Info, [&] {
                return QStringLiteral("TaskManager::I::cleanupJobs() Model %1: descriptor %2 is not stored yet, "
                                      "its jobs are kept")
                    .arg(job.model, row->second.mash.toHex());
            });
            continue;
        }
        orphans.push_back(job);
    }
    // Judged on the snapshot: a model registered or mended since keeps its jobs.
    data.removeOrphanJobs(orphans, rows);
}

// Builds the set of tashes of all loaded models' elements. It then removes task rows and in-memory
// entries outside that set and reclaims tashes whose node has been silent too long.
void TaskManager::I::cleanupTasks()
{
    HN::Logger::send(Sys, HN::Logger::Level::Debug, [] { return QStringLiteral("TaskManager::I::cleanupTasks()"); });
    std::unordered_set<Tash, HN::Hash::Hasher> active;
    for (const std::shared_ptr<const Model> &model : models.models()) {
        ElementMap elements;
        model->elements(elements);
        for (const auto &entry : elements)
            active.insert(entry.second->tash());
    }

    // Without both tables nothing tells an orphan from a row whose model
    // merely could not be read.
    const bool tableRead = models.modelTableRead();
    bool ok = false;
    const std::vector<Data::TaskInfo> rows = data.taskInfos(&ok);
    if (!tableRead || !ok) {
        HN::Logger::send(Sys, HN::Logger::Level::Error, [] {
            return QStringLiteral("TaskManager::I::cleanupTasks() Error: the job database could not be read, "
                                  "no task row is removed");
        });
    } else {
        // This caps the removals per pass. With a limit of 3 and ten orphan rows, three go now and
        // the rest in later passes. A limit of zero or less never reaches 0 on decrement, so no
        // cap applies.
        int limit = HNSettingsStore::read(HN::Settings::EngineTaskManagerMaxTaskCleanup);
        for (const Data::TaskInfo &row : rows) {
            if (active.count(row.tash))
                continue;
            data.removeTaskInfo(row.tash);
            if (--limit == 0) {
                HN::Logger::send(Sys, HN::Logger::Level::Info,
                                 [] { return QStringLiteral("TaskManager::I::cleanupTasks() Max cleanup reached"); });
                break;
            }
        }
    }

    std::lock_guard<std::mutex> lock(mutex);
    // If the model table was not read, active may be missing whole models, so in-memory entries
    // are only pruned after a good read.
    if (tableRead) {
        for (auto it = errors.begin(); it != errors.end();)
            it = active.count(it->first) ? std::next(it) : errors.erase(it);
        for (auto it = failedHandouts.begin(); it != failedHandouts.end();)
            it = active.count(it->first) ? std::next(it) : failedHandouts.erase(it);
        // Dropping an assignment to a tash no model contains frees the node without counting an
        // error.
        for (auto it = assignments.begin(); it != assignments.end();)
            it = active.count(it->second) ? std::next(it) : assignments.erase(it);
    }

    for (auto it = assignments.begin(); it != assignments.end();) {
        const QString nodeId = it->first;
        const Tash tash = it->second;
        const std::pair<bool, Data::TaskInfo> found = data.taskInfo(tash);
        // Without a row there is no last poll to judge, so the assignment stays.
        if (!found.first) {
            ++it;
            continue;
        }
        const QDateTime lastPoll = found.second.lastPoll;
        // An invalid lastPoll counts as 0 s of silence, so such an assignment is never taken back.
        // With a 120 s time-out, 130 s of silence reclaims the tash, while exactly 120 s keeps it.
        const qint64 silentSec = lastPoll.isValid() ? lastPoll.msecsTo(now()) / 1000 : 0;
        if (silentSec <= nodeLostTimeoutSec) {
            ++it;
            continue;
        }
        HN::Logger::send(Sys, HN::Logger::Level::Info, [&] {
            return QStringLiteral("TaskManager::I::cleanUp() Removing assigned tash %1 from node %2")
                .arg(tash.toHex(), nodeId);
        });
        const QString text = QStringLiteral("Node %1 stopped communicating. Task will be reassigned").arg(nodeId);
        // This counts as one failure of the hand-out, even if the node also reported an error for
        // it.
        recordError(tash, nodeId, text);
        it = assignments.erase(it);
        // The node and start are cleared so the row no longer shows the tash as held; lastError
        // keeps the reason.
        Data::TaskInfo row = found.second;
        row.nodeId.clear();
        row.start = QDateTime();
        row.lastError = text;
        data.upsert(row);
    }
}

// Each readable job gets its element count and the number of elements whose tash the repository
// holds. A job naming a missing vertex is written as 0 of 0, and a job whose model is not loaded
// is left unwritten.
void TaskManager::I::updateStats()
{
    HN::Logger::send(Sys, HN::Logger::Level::Debug, [] { return QStringLiteral("TaskManager::I::updateStats()"); });
    bool ok = false;
    std::vector<Data::Job> jobs = data.jobs(&ok);
    if (!ok) {
        HN::Logger::send(Sys, HN::Logger::Level::Error, [] {
            return QStringLiteral("TaskManager::I::updateStats() Error: the Job table could not be read, "
                                  "no statistics are written");
        });
        return;
    }
    for (Data::Job &job : jobs) {
        const std::shared_ptr<const Model> model = models.model(job.model);
        if (!model)
            continue;
        ElementMap elements;
        if (job.vertex.isEmpty()) {
            model->elements(elements);
        } else if (const Vertex *vertex = model->vertex(job.vertex)) {
            vertex->elements(elements);
        }
        int complete = 0;
        for (const auto &entry : elements)
            complete += repository.exists(entry.second->tash()) ? 1 : 0;
        job.size = int(elements.size());
        job.complete = complete;
        data.updateJobInfo(job);
    }
}

TaskManager::TaskManager(const HN::RepoManager &repository, ModelManager &models, DataManager &data,
                         Clock clock)
    : d(std::make_unique<I>(models, repository, data, std::move(clock)))
{
}

TaskManager::~TaskManager() = default;

TaskStateManager::State TaskManager::state(const Tash &tash) const
{
    return d->state(tash);
}

TaskManager::Task TaskManager::task(const QString &nodeId)
{
    return d->task(nodeId);
}

void TaskManager::poll(const PollInfo &info)
{
    return d->poll(info);
}

} // namespace ZR
