#pragma once

#include "framework/core/hnhash.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>

namespace ZR {

class Element;
class Vertex;

// A model built from its descriptor: its name, mash, properties and vertices
// by id, which own the rest of the graph. Unchanged once the factory has
// returned it, so it is shared between threads as const.
class Model
{
public:
    Model(const QString &name, const Mash &mash, const QJsonObject &properties);
    ~Model();
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;

    // Throws HN::Exception when the id is taken; the vertex is destroyed then.
    void add(std::unique_ptr<Vertex> vertex);

    // Null when absent.
    const Vertex *vertex(const QString &id) const;
    // The first element with the tash, vertices in id order, each followed by
    // its edges; null when none has it.
    const Element *element(const Tash &tash) const;
    // Every element of the model, keyed by serial number.
    void elements(std::map<int, const Element *> &out) const;

    QString name() const;
    Mash mash() const;
    const std::map<QString, QVariant> &properties() const;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
