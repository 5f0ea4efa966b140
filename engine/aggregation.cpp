/*
 * An Aggregation owns the edges leading into it and reaches upstream through each edge's remote
 * vertex. tashInputs joins the edges' hex tashes in sorted order, toJson nests each edge's JSON
 * under "edges", and inputState folds the edges' task states into one. elements and depth walk the
 * upstream graph of Aggregations on explicit stacks, handing any other kind of remote vertex to
 * its own virtual method.
 */
#include "engine/aggregation.h"

#include "engine/edge.h"

#include <QJsonArray>

#include <algorithm>
#include <unordered_map>

namespace ZR {

class Aggregation::I
{
public:
    std::vector<std::unique_ptr<Edge>> edges;
};

Aggregation::Aggregation(int serialNo, const QJsonObject &properties, const QString &id,
                         std::vector<std::unique_ptr<Edge>> &edges)
    : Vertex(serialNo, properties, id)
    , d(std::make_unique<I>())
{
    d->edges.reserve(edges.size());
    for (auto &edge : edges)
        d->edges.push_back(std::move(edge));
    // The moved-from pointers are null; clear leaves the caller an empty vector.
    edges.clear();
}

Aggregation::~Aggregation() = default;

QString Aggregation::tashInputs() const
{
    std::vector<QString> inputs;
    for (const Edge *edge : edges())
        inputs.push_back(edge->tash().toHex());
    // Sorted text makes the result independent of edge order: tashes b2 and a1 give "a1b2" either
    // way.
    std::sort(inputs.begin(), inputs.end());
    QString text;
    for (const QString &input : inputs)
        text += input;
    return text;
}

QJsonObject Aggregation::toJson(const TaskStateManager &manager) const
{
    QJsonObject object = Vertex::toJson(manager);
    QJsonArray edges;
    for (const auto &edge : d->edges)
        edges.append(edge->toJson(manager));
    object.insert(QStringLiteral("edges"), edges);
    return object;
}

TaskStateManager::State Aggregation::inputState(const TaskStateManager &manager) const
{
    // With no edges there is nothing to wait for.
    if (d->edges.empty())
        return TaskStateManager::Ready;
    bool allComplete = true;
    bool noError = true;
    // Every edge is visited: an error anywhere outweighs a running edge.
    for (const auto &edge : d->edges) {
        TaskStateManager::State state = manager.state(edge->tash());
        // An edge not settled itself counts as far as its own inputs are.
        if (state != TaskStateManager::Complete && state != TaskStateManager::Running
            && state != TaskStateManager::Error)
            state = edge->inputState(manager);
        if (state != TaskStateManager::Complete)
            allComplete = false;
        if (state == TaskStateManager::Error)
            noError = false;
    }
    // Ready only when every edge counts as Complete; otherwise one Error gives Error: states
    // Complete, Running, Error give Error, and Complete, Running give Waiting.
    if (allComplete)
        return TaskStateManager::Ready;
    return noError ? TaskStateManager::Waiting : TaskStateManager::Error;
}

// The walks below keep their path on an explicit stack: a chain of vertices
// is as deep as it is long, deeper than a thread's stack. They visit in the
// order of the recursion they replace.

void Aggregation::elements(std::map<int, const Element *> &map) const
{
    // Keyed by serial number: a vertex already in the map has been walked.
    if (!map.emplace(serialNo(), this).second)
        return;
    struct Frame
    {
        const Aggregation *aggregation;
        size_t next;
    };
    std::vector<Frame> path{{this, 0}};
    while (!path.empty()) {
        // Taken afresh each round, since push_back may move the frames.
        Frame &top = path.back();
        const auto &edges = top.aggregation->d->edges;
        if (top.next == edges.size()) {
            path.pop_back();
            continue;
        }
        const Edge *edge = edges[top.next++].get();
        map.emplace(edge->serialNo(), edge);
        const Vertex *remote = edge->remote();
        if (const auto *upstream = dynamic_cast<const Aggregation *>(remote)) {
            // An upstream Aggregation is expanded only the first time it is seen, so a vertex
            // shared by several paths is walked once.
            if (map.emplace(upstream->serialNo(), upstream).second)
                path.push_back({upstream, 0});
        } else {
            remote->elements(map);
        }
    }
}

int Aggregation::depth() const
{
    struct Frame
    {
        const Aggregation *aggregation;
        size_t next;
        int deepest;
    };
    // Each vertex's depth once: stacked diamonds stay linear.
    std::unordered_map<const Vertex *, int> known;
    std::vector<Frame> path{{this, 0, 0}};
    for (;;) {
        Frame &top = path.back();
        const auto &edges = top.aggregation->d->edges;
        if (top.next < edges.size()) {
            // next is advanced before any push, so the frame resumes at its following edge.
            const Vertex *remote = edges[top.next++]->remote();
            const auto found = known.find(remote);
            if (found != known.end())
                top.deepest = std::max(top.deepest, found->second);
            else if (const auto *upstream = dynamic_cast<const Aggregation *>(remote))
                path.push_back({upstream, 0, 0});
            else
                top.deepest = std::max(top.deepest, remote->depth());
            continue;
        }
        // One more than the deepest input: inputs of depth 2 and 4 give 5, and an Aggregation
        // without edges has depth 1.
        const int depth = 1 + top.deepest;
        known.emplace(top.aggregation, depth);
        path.pop_back();
        if (path.empty())
            return depth;
        // The finished depth feeds the frame that pushed it.
        path.back().deepest = std::max(path.back().deepest, depth);
    }
}

std::vector<const Edge *> Aggregation::edges() const
{
    std::vector<const Edge *> result;
    // The pointers stay owned by this Aggregation.
    result.reserve(d->edges.size());
    for (const auto &edge : d->edges)
        result.push_back(edge.get());
    return result;
}

} // namespace ZR
