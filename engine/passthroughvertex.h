#pragma once

#include "engine/aggregation.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

namespace ZR {

// Stores the combined, cleaned rows of its inputs as they are. Its
// properties only enter its tash.
class PassThroughVertex : public Aggregation
{
public:
    PassThroughVertex(int serialNo, const QJsonObject &properties, const QString &id,
                      std::vector<std::unique_ptr<Edge>> &edges);
    ~PassThroughVertex() override;

    QString className() const override;
    int version() const override;
    int inputCount() const override;
    QString resultUnits() const override;
    qint64 doRun(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &pool) const override;

    // The creator registered as "PassThroughVertex"; never fails.
    static std::unique_ptr<Aggregation> create(int serialNo, const QJsonObject &properties, const QString &id,
                                               std::vector<std::unique_ptr<Edge>> &edges);
};

} // namespace ZR
