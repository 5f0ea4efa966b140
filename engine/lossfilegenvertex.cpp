/*
 * Implements a source vertex that simulates losses. doRun fetches the generator module, passes
 * every other property to a LossGenerator, sizes a LossFile from the iterations property and lets
 * the generator fill it before storing it. create rejects descriptors lacking iterations or
 * module, then computes the tash of the new vertex.
 */
#include "engine/lossfilegenvertex.h"

#include "engine/elementcomputation.h"
#include "framework/core/hnexception.h"
#include "loss/lossfile.h"
#include "loss/lossgenerator.h"

namespace ZR {

LossFileGenVertex::LossFileGenVertex(int serialNo, const QJsonObject &properties, const QString &id)
    : Vertex(serialNo, properties, id)
{
}

LossFileGenVertex::~LossFileGenVertex() = default;

QString LossFileGenVertex::className() const
{
    return QStringLiteral("LossFileGenVertex");
}

int LossFileGenVertex::version() const
{
    return 7;
}

QString LossFileGenVertex::resultUnits() const
{
    return QStringLiteral("Loss Rows");
}

qint64 LossFileGenVertex::doRun(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &) const
{
    const QString context = QStringLiteral("virtual qint64 ZR::LossFileGenVertex::doRun(const HN::RepoManager&, "
                                           "HN::CacheManager&, HN::ThreadPool&) const");

    LossGenerator generator;
    QString module;
    int iterations = 0;
    for (const auto &[key, value] : properties()) {
        if (key == QLatin1String("module")) {
            module = ElementComputation::fetchModule(value, repository, cache, context);
        } else {
            generator.setProperty(key, value);
            // iterations is both handed to the generator and kept to size the result; a value that
            // does not convert to a number gives 0, as QVariant::toInt does.
            if (key == QLatin1String("iterations"))
                iterations = value.toInt();
        }
    }
    generator.compile(module);

    // Built from the iterations read above, before the generator runs over it.
    LossFile result(iterations);
    generator.process(result);
    return ElementComputation::storeResult(*this, std::move(result), repository, cache, context);
}

std::unique_ptr<Vertex> LossFileGenVertex::create(int serialNo, const QJsonObject &properties, const QString &id)
{
    const QString context = QStringLiteral("LossFileGenVertex::create()");
    // Both checks run before construction, so a rejected descriptor builds no vertex; iterations
    // is checked first, so a descriptor missing both reports iterations.
    if (!properties.contains(QLatin1String("iterations")))
        throw HN::Exception(context, QStringLiteral("Error creating LossFileGenVertex: missing iterations property"));
    if (!properties.contains(QLatin1String("module")))
        throw HN::Exception(context, QStringLiteral("Error creating LossFileGenVertex: missing module property"));
    auto vertex = std::make_unique<LossFileGenVertex>(serialNo, properties, id);
    Element::calcTash(*vertex);
    return vertex;
}

} // namespace ZR
