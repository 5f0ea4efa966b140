#pragma once

#include "engine/vertex.h"

#include <QJsonObject>
#include <QString>

#include <memory>

namespace ZR {

// Generates "iterations" iterations of losses with the loss-generator module
// named by its "module" property. Its other properties are the module's
// property values.
class LossFileGenVertex : public Vertex
{
public:
    LossFileGenVertex(int serialNo, const QJsonObject &properties, const QString &id);
    ~LossFileGenVertex() override;

    QString className() const override;
    int version() const override;
    QString resultUnits() const override;
    qint64 doRun(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &pool) const override;

    // The creator registered as "LossFileGenVertex"; throws HN::Exception
    // without an "iterations" or a "module" property.
    static std::unique_ptr<Vertex> create(int serialNo, const QJsonObject &properties, const QString &id);
};

} // namespace ZR
