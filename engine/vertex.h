#pragma once

#include "engine/element.h"

#include <QString>

#include <map>
#include <memory>

namespace ZR {

// An element with an id, unique in its model, and a canvas position.
class Vertex : public Element
{
public:
    Vertex(int serialNo, const QJsonObject &properties, const QString &id);
    ~Vertex() override;

    QJsonObject toJson(const TaskStateManager &manager) const override;
    // A vertex without inputs is always ready.
    TaskStateManager::State inputState(const TaskStateManager &manager) const override;

    // Adds this vertex and everything it depends on, keyed by serial number.
    virtual void elements(std::map<int, const Element *> &map) const;
    virtual int depth() const;

    QString id() const;
    int xPos() const;
    int yPos() const;
    void setPos(int x, int y);

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
