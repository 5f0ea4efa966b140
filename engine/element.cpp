#include "engine/element.h"

#include "engine/pipe.h"
#include "engine/vertex.h"

#include <QJsonValue>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace ZR {

namespace {

// One state derivation. Diamonds reach the same vertex along many paths;
// remembering each element's answer keeps a derivation linear in the size of
// the graph instead of exponential in its depth.
class Derivation : public TaskStateManager
{
public:
    explicit Derivation(const TaskStateManager &manager)
        : m_manager(manager)
    {
    }

    State state(const Tash &tash) const override { return m_manager.state(tash); }

    mutable std::unordered_map<const Element *, State> known;

private:
    const TaskStateManager &m_manager;
};

} // namespace

class Element::I
{
public:
    int serialNo = 0;
    Tash tash;
    std::map<QString, QVariant> properties;
};

Element::Element(int serialNo, const QJsonObject &properties)
    : d(std::make_unique<I>())
{
    d->serialNo = serialNo;
    const QVariantMap map = properties.toVariantMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        d->properties.emplace(it.key(), it.value());
}

Element::~Element() = default;

int Element::inputCount() const
{
    return 1;
}

void Element::calcTash(Element &element)
{
    if (const auto *pipe = dynamic_cast<const Pipe *>(&element)) {
        element.d->tash = pipe->remote()->tash();
        return;
    }

    QString text = element.className();
    text += QString::number(element.version() + 5);
    for (const auto &[key, value] : element.d->properties) {
        text += key;
        text += QLatin1Char(':');
        text += value.toString();
    }
    text += element.tashInputs();
    element.d->tash = Tash(HN::Hash::fromString(text));
}

QString Element::tashInputs() const
{
    return QString();
}

int Element::serialNo() const
{
    return d->serialNo;
}

Tash Element::tash() const
{
    return d->tash;
}

const std::map<QString, QVariant> &Element::properties() const
{
    return d->properties;
}

TaskStateManager::State Element::state(const TaskStateManager &manager) const
{
    const auto *derivation = dynamic_cast<const Derivation *>(&manager);
    if (!derivation) {
        const Derivation fresh(manager);
        return deriveState(fresh);
    }
    const auto found = derivation->known.find(this);
    if (found != derivation->known.end())
        return found->second;
    const TaskStateManager::State result = deriveState(*derivation);
    derivation->known.emplace(this, result);
    return result;
}

TaskStateManager::State Element::deriveState(const TaskStateManager &manager) const
{
    const TaskStateManager::State own = manager.state(d->tash);
    switch (own) {
    case TaskStateManager::Running:
    case TaskStateManager::Error:
    case TaskStateManager::Complete:
        return own;
    default:
        return inputState(manager);
    }
}

qint64 Element::run(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &pool) const
{
    return doRun(repository, cache, pool);
}

QJsonObject Element::infoJson(const TaskStateManager &manager) const
{
    QJsonObject info;
    info.insert(QStringLiteral("serialNo"), d->serialNo);
    info.insert(QStringLiteral("tash"), d->tash.toHex());
    info.insert(QStringLiteral("resultUnits"), resultUnits());
    info.insert(QStringLiteral("state"), TaskStateManager::stateName(state(manager)));
    return info;
}

void Element::addPropertiesJson(QJsonObject &object) const
{
    if (d->properties.empty())
        return;
    QJsonObject properties;
    for (const auto &[key, value] : d->properties)
        properties.insert(key, QJsonValue::fromVariant(value));
    object.insert(QStringLiteral("properties"), properties);
}

} // namespace ZR
