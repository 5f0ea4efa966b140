#pragma once

#include "engine/vertex.h"

#include <QJsonObject>
#include <QString>

#include <memory>

namespace ZR {

// Reads the loss file at its "filename" property, renaming CSV columns by
// its optional "colMap" property, and runs every property value that is a
// loss-file processor command over it.
class LossFileImportVertex : public Vertex
{
public:
    LossFileImportVertex(int serialNo, const QJsonObject &properties, const QString &id);
    ~LossFileImportVertex() override;

    QString className() const override;
    int version() const override;
    QString resultUnits() const override;
    qint64 doRun(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &pool) const override;

    // The creator registered as "LossFileImportVertex"; throws HN::Exception
    // without a "filename" property.
    static std::unique_ptr<Vertex> create(int serialNo, const QJsonObject &properties, const QString &id);
};

} // namespace ZR
