#pragma once

#include "engine/data.h"
#include "framework/core/hnhash.h"

#include <memory>
#include <utility>
#include <vector>

namespace HN {
class RepoManager;
}

namespace ZR {

// The job database: an SQLite file in the repository that other programs fill
// with Model and Job rows and in which the engine keeps its TaskInfo rows.
// Every operation may be called from any thread; each thread gets its own
// connection, kept until destruction.
class DataManager
{
public:
    explicit DataManager(HN::RepoManager &repository);
    ~DataManager();
    DataManager(const DataManager &) = delete;
    DataManager &operator=(const DataManager &) = delete;

    static HN::Hash databaseHash();

    // The reads return the rows read. An empty list is also what a database
    // that cannot be opened or read gives, so callers that act on missing rows
    // (pruning, collecting garbage) must pass ok: it is set to false when the
    // file could not be opened or the read did not run to its end.
    std::vector<Data::Model> models(bool *ok = nullptr) const;
    std::vector<Data::Job> jobs(bool *ok = nullptr) const;
    std::vector<Data::TaskInfo> taskInfos(bool *ok = nullptr) const;
    // Both tables in one read transaction: no Job row is newer than the
    // Model rows read with it. False unless both reads ran to their end.
    bool modelsAndJobs(std::vector<Data::Model> &models, std::vector<Data::Job> &jobs) const;

    // From memory only: false and a default record when the tash has no row.
    std::pair<bool, Data::TaskInfo> taskInfo(const Tash &tash) const;

    // True when the statement ran to completion.
    bool removeJob(const QString &model, const QString &vertex);
    bool updateJobInfo(const Data::Job &job);
    bool upsert(const Data::TaskInfo &info);
    bool removeTaskInfo(const Tash &tash);

    // Deletes jobs judged orphans against the Model rows of an earlier read,
    // each only while the Model table still holds for its model what that
    // read did: no row, or a last row of the same mash. The table is read
    // again and the jobs deleted in one write transaction, so a model that
    // another program registers or mends after the read keeps its jobs.
    // False when the transaction did not commit: then nothing is deleted.
    bool removeOrphanJobs(const std::vector<Data::Job> &jobs, const std::vector<Data::Model> &modelsRead);

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
