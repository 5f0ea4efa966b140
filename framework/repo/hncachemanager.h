#pragma once

#include "framework/core/hnhash.h"

#include <QDateTime>
#include <QtGlobal>

#include <atomic>
#include <memory>

namespace HN {

// Objects read from or written to the repository, kept in memory under the
// same hash and shared by pointer. A new object is admitted only while more
// physical memory than the minimum is available; nothing is ever evicted.
class CacheManager
{
public:
    // Base of cached objects. Cached objects are shared read-only.
    class Base
    {
    public:
        Base();
        virtual ~Base();
        Base(const Base &) = delete;
        Base &operator=(const Base &) = delete;

        QDateTime lastAccess() const;

    private:
        friend class CacheManager;
        void touch();

        // Kept as milliseconds so that a hit may refresh it while other
        // threads read it.
        std::atomic<qint64> m_lastAccess;
    };

    // Owns one object handed over at wrapping.
    template <typename T>
    class Object : public Base
    {
    public:
        explicit Object(std::unique_ptr<T> object)
            : m_object(std::move(object))
        {
            Q_ASSERT(m_object);
        }

        const T &object() const { return *m_object; }

    private:
        std::unique_ptr<T> m_object;
    };

    explicit CacheManager(qint64 minimumFreeMemory);
    ~CacheManager();
    CacheManager(const CacheManager &) = delete;
    CacheManager &operator=(const CacheManager &) = delete;

    // The entry, or null; a hit refreshes its last-access time.
    std::shared_ptr<Base> fetch(const Hash &hash) const;

    // Sets or replaces the entry, when memory allows; otherwise keeps nothing.
    void store(const Hash &hash, std::shared_ptr<Base> object);

    // Wraps a new object and offers it; the result is usable whether or not
    // the cache kept it.
    template <typename T>
    std::shared_ptr<Object<T>> store(const Hash &hash, std::unique_ptr<T> object)
    {
        auto wrapped = std::make_shared<Object<T>>(std::move(object));
        store(hash, std::shared_ptr<Base>(wrapped));
        return wrapped;
    }

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace HN
