#pragma once

#include "engine/edge.h"

#include <QString>

#include <memory>

namespace ZR {

// The edge that transforms its remote's loss file: its properties are lines
// of the loss-file processor's script, run over a copy of the remote's
// result; the copy is stored as the edge's own result under its own tash.
class LossFileEdge : public Edge
{
public:
    LossFileEdge(int serialNo, const QJsonObject &properties, const QString &name, const Vertex &remote);
    ~LossFileEdge() override;

    QString className() const override;
    int version() const override;
    QString resultUnits() const override;
    qint64 doRun(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &pool) const override;

    // The creator registered as "LossFileEdge"; needs no property, never fails.
    static std::unique_ptr<Edge> create(int serialNo, const QJsonObject &properties, const QString &name,
                                        const Vertex &remote);
};

} // namespace ZR
