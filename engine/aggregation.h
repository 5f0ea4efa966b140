#pragma once

#include "engine/vertex.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace ZR {

class Edge;

// A vertex that owns its input edges and combines their results.
class Aggregation : public Vertex
{
public:
    // Takes every edge out of the vector, in order, and leaves it empty.
    Aggregation(int serialNo, const QJsonObject &properties, const QString &id,
                std::vector<std::unique_ptr<Edge>> &edges);
    ~Aggregation() override;

    QJsonObject toJson(const TaskStateManager &manager) const override;
    TaskStateManager::State inputState(const TaskStateManager &manager) const override;
    void elements(std::map<int, const Element *> &map) const override;
    int depth() const override;

    std::vector<const Edge *> edges() const;

protected:
    // The edges' tashes in text order, so that the order of the edges does not matter.
    QString tashInputs() const override;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
