#pragma once

#include "engine/taskstatemanager.h"
#include "framework/core/hnhash.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <map>
#include <memory>

namespace HN {
class CacheManager;
class RepoManager;
class ThreadPool;
} // namespace HN

namespace ZR {

// Base of every model-graph element. Its tash names its task and its result
// file; once its creator has computed the tash the element never changes, so
// a built graph is read from several threads without locks.
class Element
{
public:
    Element(int serialNo, const QJsonObject &properties);
    Element(const Element &) = delete;
    Element &operator=(const Element &) = delete;

    virtual QString className() const = 0;
    virtual int version() const = 0;
    virtual QJsonObject toJson(const TaskStateManager &manager) const = 0;
    virtual int inputCount() const;
    virtual QString resultUnits() const = 0;
    virtual ~Element();
    // Computes and stores the result; returns its row count.
    virtual qint64 doRun(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &pool) const = 0;
    virtual TaskStateManager::State inputState(const TaskStateManager &manager) const = 0;

    // Inputs (an edge's remote, an aggregation's edges) must have their
    // tashes already.
    static void calcTash(Element &element);

    int serialNo() const;
    Tash tash() const;
    const std::map<QString, QVariant> &properties() const;

    TaskStateManager::State state(const TaskStateManager &manager) const;
    qint64 run(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &pool) const;

protected:
    // What the tash takes in after the element's own class, version and
    // properties: the inputs' tashes. None by default.
    virtual QString tashInputs() const;

    // The "info" member of the status documents.
    QJsonObject infoJson(const TaskStateManager &manager) const;
    // Adds "properties" when there is at least one.
    void addPropertiesJson(QJsonObject &object) const;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
