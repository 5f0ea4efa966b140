#include "engine/elementcomputation.h"

#include "engine/edge.h"
#include "engine/element.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnhash.h"
#include "framework/core/hnsystemtools.h"
#include "framework/repo/hncachemanager.h"
#include "framework/repo/hnrepomanager.h"
#include "loss/lossfile.h"

#include <QFileInfo>

namespace ZR {

std::shared_ptr<const LossFile> ElementComputation::fetchInput(const Element &input,
                                                               const HN::RepoManager &repository,
                                                               HN::CacheManager &cache)
{
    using CachedFile = HN::CacheManager::Object<LossFile>;
    const Tash tash = input.tash();
    std::shared_ptr<const CachedFile> object = std::dynamic_pointer_cast<const CachedFile>(cache.fetch(tash));
    // Anything else cached under the tash counts as a miss and is replaced.
    if (!object)
        object = cache.store(tash, std::make_unique<LossFile>(repository.path(tash, false)));
    // The pointer shares the cache object's ownership, so the file outlives
    // any replacement of the entry.
    return std::shared_ptr<const LossFile>(object, &object->object());
}

LossFile ElementComputation::combineInputs(const std::vector<const Edge *> &inputs,
                                           const HN::RepoManager &repository, HN::CacheManager &cache)
{
    std::vector<std::shared_ptr<const LossFile>> held;
    std::vector<const LossFile *> files;
    for (const Edge *edge : inputs) {
        held.push_back(fetchInput(*edge, repository, cache));
        files.push_back(held.back().get());
    }
    return LossFile(files);
}

QString ElementComputation::fetchModule(const QVariant &value, const HN::RepoManager &repository,
                                        HN::CacheManager &cache, const QString &context)
{
    const HN::Hash hash = HN::Hash::fromHex(value.toString());
    if (const auto object = std::dynamic_pointer_cast<const HN::CacheManager::Object<QString>>(cache.fetch(hash)))
        return object->object();
    const QString path = repository.path(hash, false);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw HN::Exception(context, QStringLiteral("Error: module does not exist"));
    const QString text = HN::SystemTools::readTextFile(path);
    cache.store(hash, std::make_unique<QString>(text));
    return text;
}

qint64 ElementComputation::storeResult(const Element &element, LossFile &&result, const HN::RepoManager &repository,
                                       HN::CacheManager &cache, const QString &context)
{
    const Tash tash = element.tash();
    const qint64 rows = static_cast<qint64>(result.rowCount());
    const QString tmp = repository.temp();
    result.save(LossFile::Format::Binary, tmp);
    // A result that never reached the repository must not be reported done:
    // the task would count as complete here and be handed out again forever.
    // Under Keep an existing file is the same result and counts as stored.
    if (!repository.move(tmp, tash, HN::RepoManager::ExistHandling::Keep)
        && !QFileInfo(repository.path(tash, false)).isFile())
        throw HN::Exception(context,
                            QStringLiteral("Error: could not move result into repository: %0").arg(tash.toHex()));
    cache.store(tash, std::make_unique<LossFile>(std::move(result)));
    return rows;
}

} // namespace ZR
