/*
 * Keeps shared objects in a hash-keyed map guarded by one mutex. fetch returns an entry and
 * refreshes its last-access time; store adds or replaces an entry only while available RAM exceeds
 * the minimum. Nothing here removes an entry once stored.
 */
#include "framework/repo/hncachemanager.h"

#include "framework/core/hnlogger.h"
#include "framework/core/hnsystemtools.h"

#include <mutex>
#include <unordered_map>

namespace HN {

CacheManager::Base::Base()
    : m_lastAccess(QDateTime::currentMSecsSinceEpoch())
{
}

CacheManager::Base::~Base() = default;

QDateTime CacheManager::Base::lastAccess() const
{
    return QDateTime::fromMSecsSinceEpoch(m_lastAccess.load());
}

void CacheManager::Base::touch()
{
    // Atomic, so fetch can refresh it under the manager's lock while lastAccess reads it without
    // any lock.
    m_lastAccess.store(QDateTime::currentMSecsSinceEpoch());
}

class CacheManager::I
{
public:
    qint64 minimumFreeMemory = 0;
    mutable std::mutex mutex;
    std::unordered_map<Hash, std::shared_ptr<Base>, Hash::Hasher> entries;
};

CacheManager::CacheManager(qint64 minimumFreeMemory)
    : d(std::make_unique<I>())
{
    d->minimumFreeMemory = minimumFreeMemory;
    Logger::send(Logger::SysApplication, Logger::Level::Info, [] { return QStringLiteral("HN::CacheManager::I()"); });
}

CacheManager::~CacheManager() = default;

std::shared_ptr<CacheManager::Base> CacheManager::fetch(const Hash &hash) const
{
    Logger::send(Logger::SysApplication, Logger::Level::Info, [] { return QStringLiteral("HN::CacheManager::I::fetch()"); });
    std::lock_guard<std::mutex> lock(d->mutex);
    const auto it = d->entries.find(hash);
    if (it == d->entries.end())
        return nullptr;
    it->second->touch();
    return it->second;
}

void CacheManager::store(const Hash &hash, std::shared_ptr<Base> object)
{
    Logger::send(Logger::SysApplication, Logger::Level::Info, [] { return QStringLiteral("HN::CacheManager::I::store()"); });
    if (!object)
        return;
    const qint64 available = qint64(SystemTools::getRAMStats().available);
    // For example, a minimum of 512 MB with exactly 512 MB available refuses the object; the
    // caller still holds it.
    if (available <= d->minimumFreeMemory)
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    // Replacing an entry drops only the cache's reference; holders of the old pointer keep it
    // alive.
    d->entries[hash] = std::move(object);
}

} // namespace HN
