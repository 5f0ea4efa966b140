/*
 * Implements a source vertex that republishes a file already in the repository. doRun turns the
 * lossFile property from hex into a hash, resolves it to a repository path, loads the file and
 * stores it under the vertex's own tash through ElementComputation. create demands the lossFile
 * property.
 */
#include "engine/lossfilewrappervertex.h"

#include "engine/elementcomputation.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnhash.h"
#include "framework/repo/hnrepomanager.h"
#include "loss/lossfile.h"

#include <QFileInfo>

namespace ZR {

LossFileWrapperVertex::LossFileWrapperVertex(int serialNo, const QJsonObject &properties, const QString &id)
    : Vertex(serialNo, properties, id)
{
}

LossFileWrapperVertex::~LossFileWrapperVertex() = default;

QString LossFileWrapperVertex::className() const
{
    return QStringLiteral("LossFileWrapperVertex");
}

int LossFileWrapperVertex::version() const
{
    return 1;
}

QString LossFileWrapperVertex::resultUnits() const
{
    return QStringLiteral("Loss Rows");
}

qint64 LossFileWrapperVertex::doRun(const HN::RepoManager &repository, HN::CacheManager &cache,
                                    HN::ThreadPool &) const
{
    const QString context = QStringLiteral("LossFileWrapperVertex::doRun()");
    const auto found = properties().find(QStringLiteral("lossFile"));
    // Without the property the parsed text is empty; the path check below is what turns any
    // unresolvable hash into an error.
    const HN::Hash hash = HN::Hash::fromHex(found != properties().end() ? found->second.toString() : QString());
    const QString path = repository.path(hash, false);
    // An empty path, a missing file and a directory are all refused before LossFile opens
    // anything.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw HN::Exception(context, QStringLiteral("Error: wrapped loss file does not exist"));
    // Straight from the repository: the wrapped file is no element's result,
    // so nothing is cached under its hash.
    LossFile wrapped(path);
    return ElementComputation::storeResult(*this, std::move(wrapped), repository, cache, context);
}

std::unique_ptr<Vertex> LossFileWrapperVertex::create(int serialNo, const QJsonObject &properties, const QString &id)
{
    if (!properties.contains(QLatin1String("lossFile")))
        throw HN::Exception(QStringLiteral("LossFileWrapperVertex::create()"),
                            QStringLiteral("Error creating LossFileWrapperVertex: missing loss file property"));
    // Only the property's presence is checked here; whether it names a real file is checked at run
    // time.
    auto vertex = std::make_unique<LossFileWrapperVertex>(serialNo, properties, id);
    Element::calcTash(*vertex);
    return vertex;
}

} // namespace ZR
