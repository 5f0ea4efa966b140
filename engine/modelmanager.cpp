#include "engine/modelmanager.h"

#include "engine/datamanager.h"
#include "engine/element.h"
#include "engine/model.h"
#include "engine/modelfactory.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"
#include "framework/repo/hnrepomanager.h"


#include <map>
#include <mutex>

namespace ZR {

namespace {

template <typename Message>
void log(HN::Logger::Level level, Message &&message)
{
    if (HN::Logger *logger = HN::Logger::instance())
        logger->log(HN::Logger::SysDomain, level, std::forward<Message>(message));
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
        log(HN::Logger::Level::Info, [] { return QStringLiteral("ModelManager::I::I()"); });
    }

    void load();
    std::shared_ptr<const Model> model(const QString &name) const;
    std::vector<std::shared_ptr<const Model>> models() const;
    std::unordered_set<HN::Hash, HN::Hash::Hasher> hashList() const;

    mutable std::mutex mutex;
    ModelFactory factory;
    ModelManager &owner;
    HN::RepoManager &repository;
    DataManager &data;
    std::map<QString, std::shared_ptr<const Model>> loaded;
    // Fixed by load(), before the manager is shared.
    std::vector<Mash> rowMashes;
    bool tableRead = false;
};

void ModelManager::I::load()
{
    bool ok = false;
    const std::vector<Data::Model> rows = data.models(&ok);
    tableRead = ok;
    if (!ok) {
        log(HN::Logger::Level::Error, [] {
            return QStringLiteral("ModelManager::I::load() Error: the Model table could not be read, no model is loaded");
        });
    }
    for (const Data::Model &row : rows) {
        const QString hex = row.mash.toHex();
        rowMashes.push_back(row.mash);
        log(HN::Logger::Level::Info, [&] {
            return QStringLiteral("ModelManager::I::load() Loading Model name: %1, mash: %2").arg(row.name, hex);
        });
        try {
            std::shared_ptr<const Model> built = factory.create(ModelFactory::readDescriptor(
                repository.path(row.mash, false), QStringLiteral("ModelManager::I::load()")));
            std::lock_guard<std::mutex> lock(mutex);
            loaded[row.name] = std::move(built);
        } catch (...) {
            log(HN::Logger::Level::Error, [&] {
                return QStringLiteral("ModelManager::I::load() Error loading Model name: %1, mash: %2").arg(row.name, hex);
            });
        }
    }
}

std::shared_ptr<const Model> ModelManager::I::model(const QString &name) const
{
    log(HN::Logger::Level::Info, [&] { return QStringLiteral("ModelManager::I::model() Model name: %1").arg(name); });
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = loaded.find(name);
    return found == loaded.end() ? std::shared_ptr<const Model>() : found->second;
}

std::vector<std::shared_ptr<const Model>> ModelManager::I::models() const
{
    log(HN::Logger::Level::Info, [] { return QStringLiteral("ModelManager::I::models()"); });
    std::vector<std::shared_ptr<const Model>> result;
    std::lock_guard<std::mutex> lock(mutex);
    result.reserve(loaded.size());
    for (const auto &entry : loaded)
        result.push_back(entry.second);
    return result;
}

std::unordered_set<HN::Hash, HN::Hash::Hasher> ModelManager::I::hashList() const
{
    // Without the table the manager cannot tell what is in use: an empty list
    // would hand every descriptor and result to the collector.
    if (!tableRead)
        throw HN::Exception(QStringLiteral("ModelManager::I::hashList()"),
                            QStringLiteral("Error: the Model table could not be read at start-up"));

    std::unordered_set<HN::Hash, HN::Hash::Hasher> result;
    // Every listed descriptor is kept, also one that failed to load: mending
    // the descriptor's classes or the table then needs no copy of it.
    for (const Mash &mash : rowMashes) {
        if (mash != HN::Hash())
            result.insert(mash);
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
    d->load();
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

bool ModelManager::modelTableRead() const
{
    return d->tableRead;
}

std::unordered_set<HN::Hash, HN::Hash::Hasher> ModelManager::getHashList()
{
    return d->hashList();
}

} // namespace ZR
