#pragma once

#include "framework/core/hnhash.h"

#include <QString>

#include <memory>
#include <unordered_set>

namespace HN {

// Files addressed by their hash: <dir>/bin/<first two hex digits>/<64 hex
// digits>, holding the stored object's bytes and nothing else. Safe to use
// from any thread, except clean (one thread at a time).
class RepoManager
{
public:
    // What copy and move do when the hash's file already exists.
    enum class ExistHandling { Keep = 0, Replace = 1, Fail = 2 };

    explicit RepoManager(const QString &dir);
    ~RepoManager();
    RepoManager(const RepoManager &) = delete;
    RepoManager &operator=(const RepoManager &) = delete;

    // Empty for the zero hash. With create, the directories are made as well.
    QString path(const Hash &hash, bool create) const;
    // A fresh path in the tree, its directory made, the file not.
    QString temp() const;

    bool copy(const QString &source, const Hash &hash, ExistHandling handling) const;
    bool move(const QString &source, const Hash &hash, ExistHandling handling) const;

    // Positive answers are remembered until clean removes the file.
    bool exists(const Hash &hash) const;

    // Removes what no hash in use names, on the second call that finds it
    // unused (at once with force). Only names of the repository's own shape,
    // below a root the repository created, are ever removed.
    void clean(const std::unordered_set<Hash, Hash::Hasher> &inUse, bool force);

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace HN
