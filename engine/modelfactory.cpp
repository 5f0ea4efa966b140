/*
 * Turns a JSON model descriptor into a Model, creating each element through creators registered by
 * class name in three process-wide registries. Registration and creation share one mutex, so
 * create holds it for the whole build and a registration from another thread waits until that
 * model is finished. Vertices are read in array order, and an edge can only point at a vertex
 * listed earlier, because each remote is looked up in the model being built. Every element gets a
 * serial number from 1 across the model, edges before their aggregation, and any error throws
 * HN::Exception, discarding the partial model.
 */
#include "engine/modelfactory.h"

#include "engine/aggregation.h"
#include "engine/edge.h"
#include "engine/model.h"
#include "engine/pipe.h"
#include "engine/vertex.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>
#include <limits>
#include <map>
#include <mutex>

namespace ZR {

namespace {

// Function-local statics: a registration from another translation unit's
// static initialiser finds the registries already built.
struct Registries
{
    // Guards the three maps; ModelFactory::create holds it across a whole build, and each register
    // call takes it briefly.
    std::mutex mutex;
    std::map<QString, ModelFactory::AggregationCreator> aggregations;
    std::map<QString, ModelFactory::EdgeCreator> edges;
    std::map<QString, ModelFactory::VertexCreator> vertices;
};

Registries &registries()
{
    static Registries instance;
    return instance;
}

// Every descriptor error raised by the build goes through here under one context string.
[[noreturn]] void fail(const QString &message)
{
    throw HN::Exception(QStringLiteral("ModelFactory::I::create()"), message);
}

// A whole number within the signed 32-bit range, else 0.
int position(const QJsonValue &value)
{
    // A coordinate that is not a JSON number, is fractional or is out of range becomes 0: 12 stays
    // 12, while 12.5, "12" and 3e9 all give 0.
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (std::floor(number) != number || number < std::numeric_limits<qint32>::min()
        || number > std::numeric_limits<qint32>::max())
        return 0;
    return static_cast<int>(number);
}

// Model-wide properties come first, with the element's own laid on top: base {a:1,b:2} with own
// {b:5} gives {a:1,b:5}. A non-object own value adds nothing.
QJsonObject overlay(QJsonObject base, const QJsonValue &own)
{
    const QJsonObject properties = own.toObject();
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

} // namespace

class ModelFactory::I
{
public:
    std::shared_ptr<Model> create(const QString &descriptor) const;
};

std::shared_ptr<Model> ModelFactory::I::create(const QString &descriptor) const
{
    QJsonParseError parseError;
    // Only syntax is checked; a document whose top level is an array parses, yields an empty
    // object and then fails on the missing name.
    const QJsonDocument document = QJsonDocument::fromJson(descriptor.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        fail(QStringLiteral("Error: descriptor is not a valid Json document"));
    const QJsonObject root = document.object();

    const QString name = root.value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        fail(QStringLiteral("Error: No model name"));
    // Refuses slash, backslash, both quote marks, asterisk, hash, question mark, dollar, bar, at,
    // colon and backtick anywhere in the name.
    static const QRegularExpression refused(QStringLiteral("[/\\\\'\"*#?$|@:`]"));
    if (name.contains(refused))
        fail(QStringLiteral("Error: Model name contains URL-unfriendly characters"));
    if (!root.contains(QStringLiteral("vertices")))
        fail(QStringLiteral("Error: Model contains no vertices"));

    const Mash mash(HN::Hash::fromString(descriptor));
    const QJsonObject modelProperties = root.value(QStringLiteral("properties")).toObject();
    auto model = std::make_shared<Model>(name, mash, modelProperties);
    // Counts every element created, edges and vertices alike, so the first one gets 1.
    int serial = 0;

    const QJsonValue vertices = root.value(QStringLiteral("vertices"));
    if (!vertices.isArray())
        fail(QStringLiteral("Error: vertices is not an array"));

    Registries &registry = registries();
    for (const QJsonValue &vertexValue : vertices.toArray()) {
        const QJsonObject entry = vertexValue.toObject();
        // A vertex entry that is not an object becomes an empty object and fails here.
        if (!entry.contains(QStringLiteral("class")) || !entry.contains(QStringLiteral("id")))
            fail(QStringLiteral("Error: vertex missing class or id"));
        const QString className = entry.value(QStringLiteral("class")).toString();
        const QString id = entry.value(QStringLiteral("id")).toString();

        int x = 0;
        int y = 0;
        // Both coordinates must be present; one alone is ignored and the vertex sits at 0, 0.
        if (entry.contains(QStringLiteral("xPos")) && entry.contains(QStringLiteral("yPos"))) {
            x = position(entry.value(QStringLiteral("xPos")));
            y = position(entry.value(QStringLiteral("yPos")));
        }

        const QJsonObject vertexProperties = overlay(modelProperties, entry.value(QStringLiteral("properties")));

        std::unique_ptr<Vertex> vertex;
        // The presence of "edges", even as an empty array, selects the aggregation registry;
        // without it the plain vertex registry is used, so each class must be registered under the
        // matching kind.
        if (entry.contains(QStringLiteral("edges"))) {
            const QJsonValue edgesValue = entry.value(QStringLiteral("edges"));
            if (!edgesValue.isArray())
                fail(QStringLiteral("Error: edges is not an array"));
            std::vector<std::unique_ptr<Edge>> edges;
            for (const QJsonValue &edgeValue : edgesValue.toArray()) {
                const QJsonObject edgeEntry = edgeValue.toObject();
                if (!edgeEntry.contains(QStringLiteral("class")) || !edgeEntry.contains(QStringLiteral("remote")))
                    fail(QStringLiteral("Error: edge missing class or remote vertex"));
                const QString edgeClass = edgeEntry.value(QStringLiteral("class")).toString();
                const QString remoteId = edgeEntry.value(QStringLiteral("remote")).toString();
                const QString edgeName = edgeEntry.value(QStringLiteral("name")).toString();
                // The vertex's own properties do not reach its edges.
                const QJsonObject edgeProperties =
                    overlay(modelProperties, edgeEntry.value(QStringLiteral("properties")));
                // Remotes are looked up in the model being built, so an edge can name only a
                // vertex earlier in the array, never its own vertex.
                const Vertex *remote = model->vertex(remoteId);
                if (!remote)
                    fail(QStringLiteral("Error: remote vertex %1 does not exist").arg(remoteId));
                const auto creator = registry.edges.find(edgeClass);
                if (creator == registry.edges.end())
                    fail(QStringLiteral("Error: unknown class ") + edgeClass);
                // Edges take their serials first: for the model's first vertex with two edges, the
                // edges get 1 and 2 and the aggregation gets 3.
                ++serial;
                std::unique_ptr<Edge> edge = creator->second(serial, edgeProperties, edgeName, *remote);
                if (!edge)
                    fail(QStringLiteral("Error: could not create edge for ") + edgeClass);
                edges.push_back(std::move(edge));
            }
            const auto creator = registry.aggregations.find(className);
            if (creator == registry.aggregations.end())
                fail(QStringLiteral("Error: unknown aggregation class ") + className);
            ++serial;
            // A creator that throws, as LayerVertex::create does without a module, propagates its
            // own exception rather than going through fail.
            vertex = creator->second(serial, vertexProperties, id, edges);
            if (!vertex)
                fail(QStringLiteral("Error: could not create aggregation for ") + className);
        } else {
            const auto creator = registry.vertices.find(className);
            if (creator == registry.vertices.end())
                fail(QStringLiteral("Error: unknown vertex class ") + className);
            ++serial;
            vertex = creator->second(serial, vertexProperties, id);
            if (!vertex)
                fail(QStringLiteral("Error: could not create vertex for ") + className);
        }
        // Applied after the creator has run, so any tash computed inside the creator was computed
        // before the position was set.
        vertex->setPos(x, y);
        // A duplicate id throws from Model::add, destroying the vertex and the model built so far.
        model->add(std::move(vertex));
    }
    return model;
}

ModelFactory::ModelFactory()
    : d(std::make_unique<I>())
{
    // Puts Pipe into the shared registry, so any factory can build Pipe edges even before
    // registerElementClasses runs; the entry is process-wide, not per factory.
    registerEdge(QStringLiteral("Pipe"), &Pipe::create);
}

ModelFactory::~ModelFactory() = default;

// A missing or unreadable file does not throw here; it yields empty text, which create must then
// reject.
QString ModelFactory::readDescriptor(const QString &path, const QString &context)
{
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // A leading byte-order mark is dropped, and invalid UTF-8 throws under the caller's context.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw HN::Exception(context, QStringLiteral("Error: descriptor is not valid UTF-8 text"));
    return text;
}

std::shared_ptr<Model> ModelFactory::create(const QString &descriptor) const
{
    HN::Logger::send(HN::Logger::SysDomain, HN::Logger::Level::Info, [&] {
        // Only the first 32 characters of the descriptor go to the log.
        return QStringLiteral("ModelFactory::I::create() descriptor: %1").arg(descriptor.left(32));
    });
    // Held for the whole build, so registrations wait and two creates run one after the other.
    std::lock_guard<std::mutex> lock(registries().mutex);
    return d->create(descriptor);
}

void ModelFactory::registerAggregation(const QString &className, AggregationCreator creator)
{
    Registries &registry = registries();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // A later registration under the same name replaces the earlier creator.
    registry.aggregations[className] = std::move(creator);
}

void ModelFactory::registerEdge(const QString &className, EdgeCreator creator)
{
    Registries &registry = registries();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.edges[className] = std::move(creator);
}

void ModelFactory::registerVertex(const QString &className, VertexCreator creator)
{
    Registries &registry = registries();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.vertices[className] = std::move(creator);
}

} // namespace ZR
