#pragma once

#include "engine/vertex.h"

#include <QJsonObject>
#include <QString>

#include <memory>

namespace ZR {

// Republishes a loss file already in the repository, named by its
// "lossFile" property, under its own tash.
class LossFileWrapperVertex : public Vertex
{
public:
    LossFileWrapperVertex(int serialNo, const QJsonObject &properties, const QString &id);
    ~LossFileWrapperVertex() override;

    QString className() const override;
    int version() const override;
    QString resultUnits() const override;
    qint64 doRun(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &pool) const override;

    // The creator registered as "LossFileWrapperVertex"; throws
    // HN::Exception without a "lossFile" property.
    static std::unique_ptr<Vertex> create(int serialNo, const QJsonObject &properties, const QString &id);
};

} // namespace ZR
