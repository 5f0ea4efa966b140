/*
 * Implements a source vertex that imports an external loss file. doRun reads the path from
 * filename, parses the optional colMap into a header-to-column map, loads the file through
 * LossFile with that map, runs the loss-file processor over it with all the vertex's properties
 * and stores the result. create demands only filename.
 */
#include "engine/lossfileimportvertex.h"

#include "engine/elementcomputation.h"
#include "framework/core/hnexception.h"
#include "loss/lossfile.h"
#include "loss/lossfileprocessor.h"

#include <QStringList>

#include <map>

namespace ZR {

LossFileImportVertex::LossFileImportVertex(int serialNo, const QJsonObject &properties, const QString &id)
    : Vertex(serialNo, properties, id)
{
}

LossFileImportVertex::~LossFileImportVertex() = default;

QString LossFileImportVertex::className() const
{
    return QStringLiteral("LossFileImportVertex");
}

int LossFileImportVertex::version() const
{
    return 1;
}

QString LossFileImportVertex::resultUnits() const
{
    return QStringLiteral("Loss Rows");
}

qint64 LossFileImportVertex::doRun(const HN::RepoManager &repository, HN::CacheManager &cache,
                                   HN::ThreadPool &) const
{
    const QString context = QStringLiteral("LossFileImportVertex::doRun()");
    const std::map<QString, QVariant> &props = properties();

    const auto filename = props.find(QStringLiteral("filename"));
    // Without a filename the path is empty; create already refuses such vertices.
    const QString path = filename != props.end() ? filename->second.toString() : QString();

    // "header:column" pairs joined by ","; nothing is trimmed, so a pair
    // maps exactly the header text the file carries.
    std::map<QString, QString> columnMap;
    const auto colMap = props.find(QStringLiteral("colMap"));
    if (colMap != props.end()) {
        const QString text = colMap->second.toString();
        // Empty parts are dropped, so a doubled or trailing comma is accepted; e.g.
        // "Loss:loss,Id:event" maps Loss to loss and Id to event.
        const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            const QStringList pieces = part.split(QLatin1Char(':'));
            // A part with no colon or with two, such as "a" or "a:b:c", fails the whole import,
            // and the message quotes the full colMap text.
            if (pieces.size() != 2)
                throw HN::Exception(context, QStringLiteral("Error: malformed column map ") + text);
            // A header that appears twice keeps the column of its last pair.
            columnMap[pieces.at(0)] = pieces.at(1);
        }
    }

    LossFile imported(path, columnMap);
    // The processor receives every property, filename and colMap included, not only its commands.
    LossFileProcessor::process(imported, props, false);
    return ElementComputation::storeResult(*this, std::move(imported), repository, cache, context);
}

std::unique_ptr<Vertex> LossFileImportVertex::create(int serialNo, const QJsonObject &properties, const QString &id)
{
    if (!properties.contains(QLatin1String("filename")))
        throw HN::Exception(QStringLiteral("LossFileImportVertex::create()"),
                            QStringLiteral("Error creating LossFileImportVertex: missing one or more properties"));
    auto vertex = std::make_unique<LossFileImportVertex>(serialNo, properties, id);
    Element::calcTash(*vertex);
    return vertex;
}

} // namespace ZR
