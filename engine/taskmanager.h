#pragma once

#include "engine/tasksource.h"
#include "engine/taskstatemanager.h"
#include "framework/core/hnhash.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace HN {
class RepoManager;
}

namespace ZR {

class DataManager;
class ModelManager;

// The engine's dispatcher: hands the ready elements of the queued jobs to
// compute nodes, records what the nodes report, answers the task state of
// any tash, and on a worker thread of its own prunes orphaned jobs and task
// rows, takes tasks back from silent nodes and writes the job statistics.
// task, poll and state may be called from any thread.
class TaskManager : public TaskStateManager, public TaskSource
{
public:
    // One error recorded against a task; a task with
    // "Engine.TaskManager.MaxErrors" of them is in error.
    struct TaskError
    {
        QString nodeId;
        QString error;
        QDateTime time;
    };

    // The current time in UTC. Every time the task manager reads comes from
    // here, so that tests can move it.
    using Clock = std::function<QDateTime()>;

    // Reads the settings and starts the worker, whose first pass runs at once.
    // An empty clock reads the system's.
    TaskManager(const HN::RepoManager &repository, ModelManager &models, DataManager &data,
                Clock clock = Clock());
    // Stops the worker; a pass under way ends first.
    ~TaskManager() override;
    TaskManager(const TaskManager &) = delete;
    TaskManager &operator=(const TaskManager &) = delete;

    State state(const Tash &tash) const override;
    Task task(const QString &nodeId) override;
    void poll(const PollInfo &info) override;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
