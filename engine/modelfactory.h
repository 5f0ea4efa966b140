#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace ZR {

class Aggregation;
class Edge;
class Model;
class Vertex;

// Builds models from their JSON descriptors through three process-wide
// registries of element creators. One mutex guards every registration and
// the whole of every build, so creators run with it held and must neither
// register classes nor build models.
class ModelFactory
{
public:
    using VertexCreator = std::function<std::unique_ptr<Vertex>(int serialNo, const QJsonObject &properties,
                                                                const QString &id)>;
    using EdgeCreator = std::function<std::unique_ptr<Edge>(int serialNo, const QJsonObject &properties,
                                                            const QString &name, const Vertex &remote)>;
    // The aggregation takes the edges out of the vector.
    using AggregationCreator = std::function<std::unique_ptr<Aggregation>(
        int serialNo, const QJsonObject &properties, const QString &id, std::vector<std::unique_ptr<Edge>> &edges)>;

    // Registers "Pipe" again, so that every factory knows it.
    ModelFactory();
    ~ModelFactory();
    ModelFactory(const ModelFactory &) = delete;
    ModelFactory &operator=(const ModelFactory &) = delete;

    // Throws HN::Exception for any fault of the descriptor; never returns null.
    std::shared_ptr<Model> create(const QString &descriptor) const;

    // The text whose UTF-8 form is exactly the file's bytes, so that the model
    // built from it carries the hash under which the repository keeps the file:
    // a byte-order mark stays a character (the JSON reader skips it) and line
    // ends stay as they are. Empty when the file cannot be read; throws
    // HN::Exception (context as given) when it is not UTF-8.
    static QString readDescriptor(const QString &path, const QString &context);

    // A later registration under the same name replaces the creator.
    static void registerAggregation(const QString &className, AggregationCreator creator);
    static void registerEdge(const QString &className, EdgeCreator creator);
    static void registerVertex(const QString &className, VertexCreator creator);

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
