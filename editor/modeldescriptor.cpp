/*
 * Converts between the canvas and the JSON model descriptor. write lists each vertex of the scene
 * with its position relative to the bounding box of all items and with its properties; layer boxes
 * also get their incoming edges, grouped by source. Vertices are ordered by their depth in the
 * graph, then by id, so the text stays stable. read has the engine's model factory build the
 * model, then recreates boxes and edge items from its elements, taking properties from the
 * descriptor's own text rather than from the factory. hash and compact work on the compact JSON
 * form.
 */
#include "editor/modeldescriptor.h"

#include "editor/graphicsedgeitem.h"
#include "editor/graphicslayeritem.h"
#include "editor/graphicslossfileitem.h"
#include "editor/graphicsscene.h"
#include "editor/modeldocument.h"
#include "engine/aggregation.h"
#include "engine/edge.h"
#include "engine/model.h"
#include "engine/modelfactory.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnhash.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using Properties = std::map<QString, QVariant>;

QJsonObject toObject(const Properties &properties)
{
    QJsonObject object;
    for (const auto &[key, value] : properties)
        object.insert(key, QJsonValue::fromVariant(value));
    return object;
}

Properties toProperties(const QJsonValue &value)
{
    Properties out;
    // A value that is not an object, including an absent key, gives an empty map.
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        out[it.key()] = it.value().toVariant();
    return out;
}

using Incoming = std::unordered_map<const GraphicsVertexItem *, std::vector<const GraphicsEdgeItem *>>;

// 1 for an unfed vertex, else one more than its deepest source. Memoised;
// a vertex met again on its own path (a cycle) adds nothing. The path is an
// explicit stack: a chain may be longer than the call stack is deep.
class DepthWalk
{
public:
    // Only a reference is held, so the incoming map must outlive the walk.
    explicit DepthWalk(const Incoming &incoming) : incoming(incoming) {}

    int depth(const GraphicsVertexItem *vertex)
    {
        // Each vertex is computed once per walk; later calls from write's loop reuse the stored
        // depths.
        if (const auto known = depths.find(vertex); known != depths.end())
            return known->second;
        std::vector<Frame> path;
        enter(path, vertex);
        for (;;) {
            Frame &top = path.back();
            // A frame whose vertex has no entry in incoming has null edges and ends at once with
            // depth 1.
            if (top.edges && top.next < top.edges->size()) {
                const GraphicsVertexItem *source = (*top.edges)[top.next++]->from();
                if (const auto known = depths.find(source); known != depths.end())
                    top.deepest = std::max(top.deepest, known->second);
                else if (!onPath.count(source))
                    enter(path, source);
                // Loops back to read path.back() again: enter may have grown the vector, which
                // leaves the reference top dangling.
                continue;
            }
            // For a chain X→Y→Z, depth(Z) gives X 1, Y 2 and Z 3.
            const int found = depths[top.vertex] = top.deepest + 1;
            // Taken off the path once finished; later routes find the vertex in depths instead.
            onPath.erase(top.vertex);
            path.pop_back();
            if (path.empty())
                return found;
            // The finished depth is folded into the parent frame, which then resumes at its next
            // edge.
            path.back().deepest = std::max(path.back().deepest, found);
        }
    }

private:
    struct Frame
    {
        const GraphicsVertexItem *vertex;
        const std::vector<const GraphicsEdgeItem *> *edges;
        size_t next;
        int deepest;
    };

    void enter(std::vector<Frame> &path, const GraphicsVertexItem *vertex)
    {
        onPath.insert(vertex);
        const auto found = incoming.find(vertex);
        path.push_back({vertex, found != incoming.end() ? &found->second : nullptr, 0, 0});
    }

    const Incoming &incoming;
    std::unordered_map<const GraphicsVertexItem *, int> depths;
    std::unordered_set<const GraphicsVertexItem *> onPath;
};

// Whole units toward zero, within 32 bits whatever the canvas holds.
int offset(qreal value)
{
    // NaN gives 0 and infinities clamp to the int limits; 12.7 gives 12 and -3.9 gives -3.
    if (std::isnan(value))
        return 0;
    return int(std::trunc(std::clamp(double(value), double(std::numeric_limits<int>::min()),
                                      double(std::numeric_limits<int>::max()))));
}

const QString LoadContext = QStringLiteral("GraphicsView::loadModel()");

// What the descriptor's own text gives each element: the factory hands out
// properties merged with the model's, which must not be written back.
struct OwnProperties
{
    std::map<QString, Properties> vertices;
    std::map<QString, std::vector<Properties>> edges;
};

OwnProperties ownProperties(const QJsonArray &vertices)
{
    OwnProperties own;
    for (const QJsonValue &entry : vertices) {
        const QJsonObject vertex = entry.toObject();
        const QString id = vertex.value(QStringLiteral("id")).toString();
        // emplace keeps the first entry of a repeated id.
        own.vertices.emplace(id, toProperties(vertex.value(QStringLiteral("properties"))));
        std::vector<Properties> edges;
        for (const QJsonValue &edge : vertex.value(QStringLiteral("edges")).toArray())
            edges.push_back(toProperties(edge.toObject().value(QStringLiteral("properties"))));
        own.edges.emplace(id, std::move(edges));
    }
    return own;
}

// The vertex classes the canvas shows, by the name the factory knows them
// by: the kind of box, and the key of its own properties that tells the
// class apart from the other class of that box (none when its absence does).
struct VertexKind
{
    bool layer;
    const char *classKey;
};

const VertexKind *vertexKind(const QString &className)
{
    static const std::map<QString, VertexKind> kinds = {
        {QStringLiteral("LayerVertex"), {true, "module"}},
        {QStringLiteral("PassThroughVertex"), {true, nullptr}},
        {QStringLiteral("LossFileGenVertex"), {false, "module"}},
        {QStringLiteral("LossFileImportVertex"), {false, nullptr}},
        {QStringLiteral("LossFileWrapperVertex"), {false, "lossFile"}},
    };
    const auto found = kinds.find(className);
    // An unknown class name gives null, which createItem turns into a load error.
    return found != kinds.end() ? &found->second : nullptr;
}

bool isCanvasEdge(const ZR::Edge &edge)
{
    const QString className = edge.className();
    // Only these two edge classes have a canvas form; read rejects any other.
    return className == QLatin1String("Pipe") || className == QLatin1String("LossFileEdge");
}

// A key that only the model's properties give is copied into the vertex's
// own, so that the vertex is saved as the class it was loaded as. Its merged
// properties, and so its tash, stay the same.
void keepClassKey(const ZR::Vertex &vertex, const VertexKind &kind, Properties &own)
{
    // A class told apart by a missing key needs nothing copied.
    if (!kind.classKey)
        return;
    const QString key = QLatin1String(kind.classKey);
    const auto merged = vertex.properties().find(key);
    // A key the descriptor itself gives is left as written.
    if (!own.count(key) && merged != vertex.properties().end())
        own[key] = merged->second;
}

GraphicsVertexItem *createItem(const ZR::Vertex &vertex, Properties properties)
{
    const VertexKind *kind = vertexKind(vertex.className());
    if (!kind)
        throw HN::Exception(LoadContext, QStringLiteral("Error: Unknown vertex type"));
    keepClassKey(vertex, *kind, properties);
    if (kind->layer)
        return new GraphicsLayerItem(vertex.id(), properties);
    return new GraphicsLossFileItem(vertex.id(), properties);
}

} // namespace

QJsonDocument ModelDescriptor::write(const GraphicsScene &scene, const ModelDocument &document)
{
    QJsonObject root;
    root.insert(QStringLiteral("name"), document.name);
    // Empty maps are left out; read then gets an empty map from the missing key.
    if (!document.properties.empty())
        root.insert(QStringLiteral("properties"), toObject(document.properties));
    if (!document.secrets.empty())
        root.insert(QStringLiteral("secrets"), toObject(document.secrets));

    const QList<GraphicsVertexItem *> vertices = scene.vertexItems();
    // Edges whose ends are not both vertex items of this scene are left out of the file.
    const std::set<const GraphicsVertexItem *> present(vertices.begin(), vertices.end());
    Incoming incoming;
    QRectF origin;
    for (const GraphicsVertexItem *vertex : vertices) {
        // Every vertex gets an entry, even one without incoming edges, so the walk sees an empty
        // edge list rather than none.
        incoming[vertex];
        // Positions are written relative to the top-left of the union of all item bounds, so
        // moving the whole model does not change the file or its hash.
        origin |= vertex->sceneBoundingRect();
    }
    for (const GraphicsEdgeItem *edge : scene.edgeItems()) {
        if (!present.count(edge->from()) || !present.count(edge->to()))
            continue;
        incoming[edge->to()].push_back(edge);
        origin |= edge->sceneBoundingRect();
    }
    // The scene lists equal items newest first; sources by id keep the file
    // the same from one save to the next.
    for (auto &[vertex, edges] : incoming)
        std::stable_sort(edges.begin(), edges.end(), [](const GraphicsEdgeItem *a, const GraphicsEdgeItem *b) {
            return a->from()->id() < b->from()->id();
        });

    DepthWalk walk(incoming);
    std::vector<std::pair<int, const GraphicsVertexItem *>> order;
    for (const GraphicsVertexItem *vertex : vertices)
        order.emplace_back(walk.depth(vertex), vertex);
    // Ordered by depth, then by id; depths {B:1, A:1, C:2} write A, B, C.
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        return a.second->id() < b.second->id();
    });

    QJsonArray array;
    for (const auto &[depth, vertex] : order) {
        QJsonObject object;
        object.insert(QStringLiteral("id"), vertex->id());
        object.insert(QStringLiteral("class"), vertex->className());
        object.insert(QStringLiteral("xPos"), offset(vertex->pos().x() - origin.left()));
        object.insert(QStringLiteral("yPos"), offset(vertex->pos().y() - origin.top()));
        // Only layer boxes write an edges array, even an empty one; loss-file boxes write none.
        if (dynamic_cast<const GraphicsLayerItem *>(vertex)) {
            QJsonArray edges;
            for (const GraphicsEdgeItem *edge : incoming[vertex]) {
                // One edge item stands for every edge between two boxes; each edge becomes its own
                // entry, with the source's id as remote.
                for (const EdgeInfo &info : edge->edges()) {
                    QJsonObject e;
                    e.insert(QStringLiteral("remote"), edge->from()->id());
                    e.insert(QStringLiteral("name"), info.name);
                    // The class follows the properties: an edge without any is a Pipe, one with
                    // some is a LossFileEdge that carries them.
                    if (info.properties.empty()) {
                        e.insert(QStringLiteral("class"), QStringLiteral("Pipe"));
                    } else {
                        e.insert(QStringLiteral("class"), QStringLiteral("LossFileEdge"));
                        e.insert(QStringLiteral("properties"), toObject(info.properties));
                    }
                    edges.append(e);
                }
            }
            object.insert(QStringLiteral("edges"), edges);
        }
        if (!vertex->properties().empty())
            object.insert(QStringLiteral("properties"), toObject(vertex->properties()));
        array.append(object);
    }
    root.insert(QStringLiteral("vertices"), array);
    return QJsonDocument(root);
}

QByteArray ModelDescriptor::compact(const QJsonDocument &descriptor)
{
    return descriptor.toJson(QJsonDocument::Compact);
}

QString ModelDescriptor::hash(const QJsonDocument &descriptor)
{
    // The hash is taken over the compact text, so two documents with the same content give the
    // same hash however they were formatted.
    return HN::Hash::fromString(QString::fromUtf8(compact(descriptor))).toHex();
}

void ModelDescriptor::read(const QByteArray &descriptor, GraphicsScene &scene, ModelDocument &document)
{
    const ZR::ModelFactory factory;
    const std::shared_ptr<ZR::Model> model = factory.create(QString::fromUtf8(descriptor));
    document.name = model->name();

    // The factory has accepted the text, so it parses here too.
    const QJsonObject root = QJsonDocument::fromJson(descriptor).object();
    document.properties = toProperties(root.value(QStringLiteral("properties")));
    document.secrets = toProperties(root.value(QStringLiteral("secrets")));
    const QJsonArray listed = root.value(QStringLiteral("vertices")).toArray();
    // The descriptor's own properties, looked up by vertex id below.
    const OwnProperties own = ownProperties(listed);

    std::map<int, const ZR::Element *> elements;
    model->elements(elements);
    std::map<QString, GraphicsVertexItem *> items;
    // Elements come in the order of their int keys. Boxes are made in this first pass so that
    // every edge in the second pass finds both of its ends.
    for (const auto &[serial, element] : elements) {
        const auto *vertex = dynamic_cast<const ZR::Vertex *>(element);
        if (!vertex)
            continue;
        const auto found = own.vertices.find(vertex->id());
        // A vertex missing from the descriptor's list gets empty own properties.
        GraphicsVertexItem *item = createItem(*vertex, found != own.vertices.end() ? found->second : Properties());
        item->keepClass(vertex->className());
        // Any 32-bit position is accepted by the factory; the canvas keeps
        // boxes where a move could put them, so that saved offsets fit.
        item->setPos(GraphicsVertexItem::bounded(QPointF(vertex->xPos(), vertex->yPos())));
        scene.addItem(item);
        // Looked up by id when the second pass connects edges.
        items[vertex->id()] = item;
    }
    for (const auto &[serial, element] : elements) {
        const auto *aggregation = dynamic_cast<const ZR::Aggregation *>(element);
        if (!aggregation)
            continue;
        GraphicsVertexItem *target = items[aggregation->id()];
        static const std::vector<Properties> none;
        const auto listed = own.edges.find(aggregation->id());
        const std::vector<Properties> &ownEdges = listed != own.edges.end() ? listed->second : none;
        std::map<QString, GraphicsEdgeItem *> byRemote;
        const std::vector<const ZR::Edge *> edges = aggregation->edges();
        for (size_t i = 0; i < edges.size(); ++i) {
            const ZR::Edge *edge = edges[i];
            if (!isCanvasEdge(*edge))
                throw HN::Exception(LoadContext, QStringLiteral("Error: Unknown edge type"));
            const QString remote = edge->remote()->id();
            // A reference into byRemote: the first edge from a source creates the edge item, and
            // later edges from that source join it, matching write's grouping.
            GraphicsEdgeItem *&item = byRemote[remote];
            if (!item) {
                item = new GraphicsEdgeItem(items[remote], target);
                scene.addItem(item);
            }
            // Own properties pair with the engine's edges by index i; when the descriptor lists
            // fewer, the rest get none and are written as Pipe on the next save.
            item->addEdge(edge->name(), i < ownEdges.size() ? ownEdges[i] : Properties());
        }
    }
}
