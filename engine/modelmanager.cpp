#include "engine/modelmanager.h"

#include "engine/datamanager.h"
#include "engine/element.h"
#include "engine/model.h"
#include "engine/modelfactory.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"
#include "framework/repo/hnrepomanager.h"

#include <QFileInfo>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace ZR {

namespace {

constexpr int Sys = HN::Logger::SysDomain;

// A descriptor is named by the hash of its bytes: a file that does not hash
// to its name is not stored yet, however it reads. Another program may still
// be writing it in place.
bool holdsItsHash(const QString &path, const HN::Hash &hash)
{
    if (!QFileInfo::exists(path))
        return false;
    try {
        return HN::Hash::fromFileContents(path) == hash;
    } catch (const HN::Exception &) {
        return false;
    }
}

} // namespace

class ModelManager::I
{
public:
    I(ModelManager &owner, HN::RepoManager &repository, DataManager &data)
        : owner(owner)
        , repository(repository)
        , data(data)
    {
        HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("ModelManager::I::I()"); });
    }

    void load(bool atStart);
    bool loadWithJobs(std::vector<Data::Model> &rows, std::vector<Data::Job> &jobs);
    // Call with the loading lock held: loads from rows just read, ok false
    // when the read failed.
    void apply(const std::vector<Data::Model> &rows, bool ok, bool atStart);
    enum class Load { Held, NotStored, Failed };
    // Builds and stores the row's model. Failed only when its descriptor is
    // stored whole and still does not build.
    Load loadRow(const Data::Model &row);
    std::shared_ptr<const Model> model(const QString &name) const;
    std::vector<std::shared_ptr<const Model>> models() const;
    std::unordered_set<HN::Hash, HN::Hash::Hasher> hashList();

    // Guards the maps and sets below.
    mutable std::mutex mutex;
    // One read of the table and its loads at a time.
    std::mutex loading;
    ModelFactory factory;
    ModelManager &owner;
    HN::RepoManager &repository;
    DataManager &data;
    std::map<QString, std::shared_ptr<const Model>> loaded;
    // Per name, the row mash whose model is held.
    std::map<QString, Mash> heldRows;
    // Rows whose descriptor was there and failed to load: not tried again.
    std::set<std::pair<QString, Mash>> failedRows;
    // Every row mash seen in the table.
    std::unordered_set<Mash, HN::Hash::Hasher> rowMashes;
    std::atomic<bool> tableRead{false};
};

ModelManager::I::Load ModelManager::I::loadRow(const Data::Model &row)
{
    const QString hex = row.mash.toHex();
    HN::Logger::send(Sys, HN::Logger::Level::Info, [&] {
        return QStringLiteral("ModelManager::I::load() Loading Model name: %1, mash: %2").arg(row.name, hex);
    });
    const QString path = repository.path(row.mash, false);
    std::shared_ptr<const Model> built;
    try {
        built = factory.create(ModelFactory::readDescriptor(path, QStringLiteral("ModelManager::I::load()")));
    } catch (...) {
        HN::Logger::send(Sys, HN::Logger::Level::Error, [&] {
            return QStringLiteral("ModelManager::I::load() Error loading Model name: %1, mash: %2").arg(row.name, hex);
        });
    }
    // A model's mash is the hash of the bytes it was built from.
    const bool whole = (built && built->mash() == row.mash) || holdsItsHash(path, row.mash);
    if (!whole) {
        if (QFileInfo::exists(path)) {
            HN::Logger::send(Sys, HN::Logger::Level::Warning, [&] {
                return QStringLiteral("ModelManager::I::load() Model name: %1, mash: %2: the descriptor file does not "
                                      "hash to its name, it is read again later")
                    .arg(row.name, hex);
            });
        }
        return Load::NotStored;
    }
    if (!built)
        return Load::Failed;
    std::lock_guard<std::mutex> lock(mutex);
    loaded[row.name] = std::move(built);
    heldRows[row.name] = row.mash;
    return Load::Held;
}

// At start every row is loaded in table order, a later row of a name
// replacing an earlier one. Later reads load, for each name, the last row
// when its model is not the one held: rows that another program adds while
// the engine runs are computed and their files are kept.
void ModelManager::I::load(bool atStart)
{
    std::lock_guard<std::mutex> serial(loading);
    bool ok = false;
    const std::vector<Data::Model> rows = data.models(&ok);
    apply(rows, ok, atStart);
}

bool ModelManager::I::loadWithJobs(std::vector<Data::Model> &rows, std::vector<Data::Job> &jobs)
{
    std::lock_guard<std::mutex> serial(loading);
    // The data manager has logged which table failed.
    if (!data.modelsAndJobs(rows, jobs)) {
        tableRead = false;
        return false;
    }
    apply(rows, true, false);
    return true;
}

void ModelManager::I::apply(const std::vector<Data::Model> &rows, bool ok, bool atStart)
{
    tableRead = ok;
    if (!ok) {
        HN::Logger::send(Sys, HN::Logger::Level::Error, [] {
            return QStringLiteral("ModelManager::I::load() Error: the Model table could not be read, no model is loaded");
        });
        return;
    }
    std::map<QString, Mash> lastRows;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Data::Model &row : rows) {
            rowMashes.insert(row.mash);
            lastRows[row.name] = row.mash;
        }
    }
    for (const Data::Model &row : rows) {
        if (!atStart) {
            if (lastRows.at(row.name) != row.mash)
                continue;
            std::lock_guard<std::mutex> lock(mutex);
            const auto held = heldRows.find(row.name);
            if ((held != heldRows.end() && held->second == row.mash) || failedRows.count({row.name, row.mash}))
                continue;
        }
        // A descriptor that is not stored yet, or not whole yet, is looked
        // for again at the next read.
        if (!atStart && !repository.exists(row.mash))
            continue;
        if (loadRow(row) == Load::Failed) {
            std::lock_guard<std::mutex> lock(mutex);
            failedRows.insert({row.name, row.mash});
        }
    }
}

std::shared_ptr<const Model> ModelManager::I::model(const QString &name) const
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [&] { return QStringLiteral("ModelManager::I::model() Model name: %1").arg(name); });
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = loaded.find(name);
    return found == loaded.end() ? std::shared_ptr<const Model>() : found->second;
}

std::vector<std::shared_ptr<const Model>> ModelManager::I::models() const
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("ModelManager::I::models()"); });
    std::vector<std::shared_ptr<const Model>> result;
    std::lock_guard<std::mutex> lock(mutex);
    result.reserve(loaded.size());
    for (const auto &entry : loaded)
        result.push_back(entry.second);
    return result;
}

std::unordered_set<HN::Hash, HN::Hash::Hasher> ModelManager::I::hashList()
{
    // Rows added since the last read protect their files from this pass on.
    load(false);
    // Without the table the manager cannot tell what is in use: an empty list
    // would hand every descriptor and result to the collector.
    if (!tableRead)
        throw HN::Exception(QStringLiteral("ModelManager::I::hashList()"),
                            QStringLiteral("Error: the Model table could not be read"));

    std::unordered_set<HN::Hash, HN::Hash::Hasher> result;
    // Every listed descriptor is kept, also one that failed to load: mending
    // the descriptor's classes or the table then needs no copy of it.
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Mash &mash : rowMashes) {
            if (mash != HN::Hash())
                result.insert(mash);
        }
    }
    for (const std::shared_ptr<const Model> &model : models()) {
        result.insert(model->mash());
        std::map<int, const Element *> elements;
        model->elements(elements);
        for (const auto &entry : elements) {
            const Element *element = entry.second;
            result.insert(element->tash());
            for (const auto &property : element->properties()) {
                const HN::Hash named = HN::Hash::fromHex(property.second.toString());
                if (named != HN::Hash())
                    result.insert(named);
            }
        }
    }
    return result;
}

ModelManager::ModelManager(HN::RepoManager &repository, DataManager &data)
    : d(std::make_unique<I>(*this, repository, data))
{
    d->load(true);
}

ModelManager::~ModelManager() = default;

std::shared_ptr<const Model> ModelManager::model(const QString &name) const
{
    return d->model(name);
}

std::vector<std::shared_ptr<const Model>> ModelManager::models() const
{
    return d->models();
}

void ModelManager::reload()
{
    d->load(false);
}

bool ModelManager::reload(std::vector<Data::Model> &rows, std::vector<Data::Job> &jobs)
{
    return d->loadWithJobs(rows, jobs);
}

bool ModelManager::loadFailed(const Data::Model &row) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->failedRows.count({row.name, row.mash}) != 0;
}

bool ModelManager::modelTableRead() const
{
    return d->tableRead;
}

std::unordered_set<HN::Hash, HN::Hash::Hasher> ModelManager::getHashList()
{
    return d->hashList();
}

} // namespace ZR
