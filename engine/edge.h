#pragma once

#include "engine/element.h"

#include <QString>

#include <memory>

namespace ZR {

class Vertex;

// An element that carries the result of one upstream vertex, its remote,
// which the same model owns.
class Edge : public Element
{
public:
    Edge(int serialNo, const QJsonObject &properties, const QString &name, const Vertex &remote);
    ~Edge() override;

    QJsonObject toJson(const TaskStateManager &manager) const override;
    TaskStateManager::State inputState(const TaskStateManager &manager) const override;

    QString name() const;
    // Never null.
    const Vertex *remote() const;

protected:
    // The remote's tash.
    QString tashInputs() const override;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
