#include "engine/aggregation.h"

#include "engine/edge.h"

#include <QJsonArray>

#include <algorithm>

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
    edges.clear();
}

Aggregation::~Aggregation() = default;

QString Aggregation::tashInputs() const
{
    std::vector<QString> inputs;
    for (const Edge *edge : edges())
        inputs.push_back(edge->tash().toHex());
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
    if (allComplete)
        return TaskStateManager::Ready;
    return noError ? TaskStateManager::Waiting : TaskStateManager::Error;
}

void Aggregation::elements(std::map<int, const Element *> &map) const
{
    if (!map.emplace(serialNo(), this).second)
        return;
    for (const auto &edge : d->edges) {
        map.emplace(edge->serialNo(), edge.get());
        edge->remote()->elements(map);
    }
}

int Aggregation::depth() const
{
    int deepest = 0;
    for (const auto &edge : d->edges)
        deepest = std::max(deepest, edge->remote()->depth());
    return 1 + deepest;
}

std::vector<const Edge *> Aggregation::edges() const
{
    std::vector<const Edge *> result;
    result.reserve(d->edges.size());
    for (const auto &edge : d->edges)
        result.push_back(edge.get());
    return result;
}

} // namespace ZR
