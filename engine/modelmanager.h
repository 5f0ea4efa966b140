#pragma once

#include "engine/data.h"
#include "framework/core/hnhash.h"
#include "framework/repo/hngc.h"

#include <QObject>
#include <QString>

#include <memory>
#include <unordered_set>
#include <vector>

namespace HN {
class RepoManager;
}

namespace ZR {

class DataManager;
class Model;

// The models the engine works on: those the job database's Model table lists.
// The constructor loads every row; reload() and each collector pass read the
// table again and load, per name, a later row whose model is not held, so
// that models another program registers while the engine runs are computed
// and their files kept. A model once held stays held. Safe to use from any
// thread.
class ModelManager : public QObject, public HN::GC::HashListProvidor
{
    Q_OBJECT

public:
    // Loads the models; a model that fails to load is logged and left out.
    ModelManager(HN::RepoManager &repository, DataManager &data);
    ~ModelManager() override;
    ModelManager(const ModelManager &) = delete;
    ModelManager &operator=(const ModelManager &) = delete;

    // Empty when no loaded model bears the name.
    std::shared_ptr<const Model> model(const QString &name) const;
    // In name order.
    std::vector<std::shared_ptr<const Model>> models() const;

    // Reads the Model table again and loads the rows not held yet.
    void reload();
    // As reload(), reading the Job table in the same snapshot: the jobs are
    // never newer than the Model rows given with them, so a job that another
    // program writes together with its model is not taken for an orphan.
    // False when either table could not be read.
    bool reload(std::vector<Data::Model> &rows, std::vector<Data::Job> &jobs);

    // True when the row's descriptor is stored and does not build a model:
    // it is not tried again. A row whose descriptor is not stored yet, or
    // whose file does not hash to its name yet (still being written), is.
    bool loadFailed(const Data::Model &row) const;

    // False when the last read of the Model table failed. The manager then
    // does not know which models there are, so nothing may be pruned or
    // collected on the strength of its answers.
    bool modelTableRead() const;

    // Descriptors, element results and the files that element properties name
    // by hash, after reading the table again. Throws HN::Exception when that
    // read failed, which cancels the collector's pass.
    std::unordered_set<HN::Hash, HN::Hash::Hasher> getHashList() override;

signals:
    void modelCreated(QString name);
    void modelRemoved(QString name);

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
