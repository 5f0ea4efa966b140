#pragma once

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

// The models the engine works on: those the job database's Model table lists
// when the engine starts. They are loaded once, by the constructor; rows added
// later are seen at the next start. Safe to use from any thread.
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

    // False when the Model table could not be read at start-up. The manager
    // then holds no models without knowing that there are none, so nothing
    // may be pruned or collected on the strength of its answers.
    bool modelTableRead() const;

    // Descriptors, element results and the files that element properties name
    // by hash. Throws HN::Exception when the Model table could not be read at
    // start-up, which cancels the collector's pass.
    std::unordered_set<HN::Hash, HN::Hash::Hasher> getHashList() override;

signals:
    void modelCreated(QString name);
    void modelRemoved(QString name);

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
