#pragma once

#include "engine/edge.h"

#include <QString>

#include <memory>

namespace ZR {

// The pass-through edge: it shares its remote's tash, and so its result.
class Pipe : public Edge
{
public:
    Pipe(int serialNo, const QJsonObject &properties, const QString &name, const Vertex &remote);
    ~Pipe() override;

    QString className() const override;
    int version() const override;
    QString resultUnits() const override;
    qint64 doRun(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &pool) const override;
    TaskStateManager::State inputState(const TaskStateManager &manager) const override;

    // The creator registered as "Pipe"; never fails.
    static std::unique_ptr<Edge> create(int serialNo, const QJsonObject &properties, const QString &name,
                                        const Vertex &remote);
};

} // namespace ZR
