#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <memory>
#include <vector>

namespace HN {
class CacheManager;
class RepoManager;
} // namespace HN

namespace ZR {

class Edge;
class Element;
class LossFile;

// The steps every concrete element's computation shares: reading an input's
// result, reading a module text, and storing the element's own result. Each
// goes through the cache first and the repository second, and leaves what it
// read in the cache for the next computation.
class ElementComputation
{
public:
    ElementComputation() = delete;

    // The result of input, from the cache or else from the repository. Hold
    // the returned pointer until the own result is stored: a later cache
    // entry under the same tash never frees a file still in use.
    static std::shared_ptr<const LossFile> fetchInput(const Element &input, const HN::RepoManager &repository,
                                                      HN::CacheManager &cache);

    // The results of inputs, each read as by fetchInput(), combined into one
    // cleaned file of its own: nothing needs holding once it is returned.
    static LossFile combineInputs(const std::vector<const Edge *> &inputs, const HN::RepoManager &repository,
                                  HN::CacheManager &cache);

    // The module text named by value (its content hash in hexadecimal).
    // Throws "Error: module does not exist", under context, when neither the
    // cache nor the repository has it.
    static QString fetchModule(const QVariant &value, const HN::RepoManager &repository, HN::CacheManager &cache,
                               const QString &context);

    // Saves result under the element's tash in the repository and moves it
    // into the cache; returns its row count. result is left empty. Throws,
    // under context, when the file did not reach the repository.
    static qint64 storeResult(const Element &element, LossFile &&result, const HN::RepoManager &repository,
                              HN::CacheManager &cache, const QString &context);
};

} // namespace ZR
