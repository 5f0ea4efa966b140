#pragma once

#include "engine/aggregation.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

namespace ZR {

// Applies the layer module named by its "module" property to the combined,
// cleaned rows of its inputs. Its other properties are the module's
// property values.
class LayerVertex : public Aggregation
{
public:
    LayerVertex(int serialNo, const QJsonObject &properties, const QString &id,
                std::vector<std::unique_ptr<Edge>> &edges);
    ~LayerVertex() override;

    QString className() const override;
    int version() const override;
    int inputCount() const override;
    QString resultUnits() const override;
    qint64 doRun(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &pool) const override;

    // The creator registered as "LayerVertex"; throws HN::Exception without
    // a "module" property.
    static std::unique_ptr<Aggregation> create(int serialNo, const QJsonObject &properties, const QString &id,
                                               std::vector<std::unique_ptr<Edge>> &edges);
};

} // namespace ZR
