/*
 * A leaf element of a model, with an id and a canvas position kept in its private part. toJson
 * writes the id, class, position and info, and then the element's properties. With no inputs, a
 * vertex is always Ready, has depth 1, and adds only itself to an element map.
 */
#include "engine/vertex.h"

namespace ZR {

class Vertex::I
{
public:
    QString id;
    int x = 0;
    int y = 0;
};

Vertex::Vertex(int serialNo, const QJsonObject &properties, const QString &id)
    : Element(serialNo, properties)
    , d(std::make_unique<I>())
{
    d->id = id;
}

Vertex::~Vertex() = default;

QJsonObject Vertex::toJson(const TaskStateManager &manager) const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), d->id);
    object.insert(QStringLiteral("class"), className());
    object.insert(QStringLiteral("xPos"), d->x);
    object.insert(QStringLiteral("yPos"), d->y);
    object.insert(QStringLiteral("info"), infoJson(manager));
    addPropertiesJson(object);
    return object;
}

TaskStateManager::State Vertex::inputState(const TaskStateManager &) const
{
    return TaskStateManager::Ready;
}

void Vertex::elements(std::map<int, const Element *> &map) const
{
    // emplace leaves an entry already stored under the same serial number in place.
    map.emplace(serialNo(), this);
}

int Vertex::depth() const
{
    return 1;
}

QString Vertex::id() const
{
    return d->id;
}

int Vertex::xPos() const
{
    return d->x;
}

int Vertex::yPos() const
{
    return d->y;
}

void Vertex::setPos(int x, int y)
{
    d->x = x;
    d->y = y;
}

} // namespace ZR
