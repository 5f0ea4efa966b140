#include "engine/lossfileedge.h"

#include "engine/vertex.h"
#include "framework/core/hnexception.h"
#include "framework/repo/hncachemanager.h"
#include "framework/repo/hnrepomanager.h"
#include "loss/lossfile.h"
#include "loss/lossfileprocessor.h"

#include <QRegularExpression>

namespace ZR {

LossFileEdge::LossFileEdge(int serialNo, const QJsonObject &properties, const QString &name, const Vertex &remote)
    : Edge(serialNo, properties, name, remote)
{
}

LossFileEdge::~LossFileEdge() = default;

QString LossFileEdge::className() const
{
    return QStringLiteral("LossFileEdge");
}

int LossFileEdge::version() const
{
    return 6;
}

QString LossFileEdge::resultUnits() const
{
    return QStringLiteral("Loss Rows");
}

qint64 LossFileEdge::doRun(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &) const
{
    using Cached = HN::CacheManager::Object<LossFile>;

    // Held for the whole run, so the shared input outlives the copy.
    const Tash inputTash = remote()->tash();
    std::shared_ptr<const Cached> input = std::dynamic_pointer_cast<const Cached>(cache.fetch(inputTash));
    if (!input) {
        input = cache.store<LossFile>(inputTash,
                                      std::make_unique<LossFile>(repository.path(inputTash, false)));
    }

    // A value that is a content hash (an attached id file) reaches the
    // script as the path of that hash's repository file.
    static const QRegularExpression hashText(QStringLiteral("^[0-9a-f]{64}$"));
    std::map<QString, QVariant> script = properties();
    for (auto &[key, value] : script) {
        const QString text = value.toString();
        if (hashText.match(text).hasMatch())
            value = repository.path(HN::Hash::fromHex(text), false);
    }

    LossFile result(input->object());
    LossFileProcessor::process(result, script, false);
    const qint64 rows = static_cast<qint64>(result.rowCount());

    const Tash own = tash();
    const QString temp = repository.temp();
    result.save(LossFile::Format::Binary, temp);
    // A result that never reaches the repository would be computed again on
    // every hand-out; an existing file under the keep rule is as good as ours.
    repository.move(temp, own, HN::RepoManager::ExistHandling::Keep);
    if (!repository.exists(own)) {
        throw HN::Exception(QStringLiteral("LossFileEdge::doRun()"),
                            QStringLiteral("Error: could not store result in repository, tash: %1").arg(own.toHex()));
    }

    cache.store<LossFile>(own, std::make_unique<LossFile>(std::move(result)));
    return rows;
}

std::unique_ptr<Edge> LossFileEdge::create(int serialNo, const QJsonObject &properties, const QString &name,
                                           const Vertex &remote)
{
    auto edge = std::make_unique<LossFileEdge>(serialNo, properties, name, remote);
    Element::calcTash(*edge);
    return edge;
}

} // namespace ZR
