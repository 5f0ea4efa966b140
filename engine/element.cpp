#include "engine/element.h"

#include "engine/aggregation.h"
#include "engine/edge.h"
#include "engine/pipe.h"
#include "engine/vertex.h"

#include <QJsonValue>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace ZR {

namespace {

bool settledByOwn(TaskStateManager::State state)
{
    return state == TaskStateManager::Running || state == TaskStateManager::Error
        || state == TaskStateManager::Complete;
}

// One state derivation. Diamonds reach the same vertex along many paths;
// remembering each element's answer keeps a derivation linear in the size of
// the graph instead of exponential in its depth. The manager's answers are
// kept too: the inputs an element reads are looked for before it is derived.
class Derivation : public TaskStateManager
{
public:
    explicit Derivation(const TaskStateManager &manager)
        : m_manager(manager)
    {
    }

    State state(const Tash &tash) const override
    {
        const auto found = m_answers.find(tash);
        if (found != m_answers.end())
            return found->second;
        const State answer = m_manager.state(tash);
        m_answers.emplace(tash, answer);
        return answer;
    }

    // Every vertex whose state the element's input rule reads is derived
    // first, the deepest first, on an explicit stack: a chain is as deep as
    // it is long. The rule then finds them all remembered. The manager is
    // asked in the order the rules ask.
    State settle(const Element &target) const
    {
        const auto found = m_known.find(&target);
        if (found != m_known.end())
            return found->second;
        std::vector<Frame> path;
        enter(path, target);
        while (!path.empty()) {
            if (const Vertex *input = nextInput(path.back())) {
                enter(path, *input);
                continue;
            }
            const Element *element = path.back().element;
            path.pop_back();
            m_known.emplace(element, element->inputState(*this));
        }
        return m_known.at(&target);
    }

private:
    struct Frame
    {
        const Element *element;
        // An aggregation's edges; an edge is its own only input.
        std::vector<const Edge *> edges;
        size_t next = 0;
    };

    // The element's own answer settles it, else it waits on the path for its inputs.
    void enter(std::vector<Frame> &path, const Element &element) const
    {
        if (m_known.count(&element))
            return;
        const State own = state(element.tash());
        if (settledByOwn(own)) {
            m_known.emplace(&element, own);
            return;
        }
        Frame frame{&element, {}, 0};
        if (const auto *aggregation = dynamic_cast<const Aggregation *>(&element))
            frame.edges = aggregation->edges();
        else if (const auto *edge = dynamic_cast<const Edge *>(&element))
            frame.edges.push_back(edge);
        path.push_back(std::move(frame));
    }

    // The next remote that the frame's rule will ask about and that is not
    // derived yet; null when there is none left. An aggregation reads the
    // remote of an edge only when the edge's own answer does not settle it;
    // an edge always reads its remote.
    const Vertex *nextInput(Frame &frame) const
    {
        const bool isEdge = dynamic_cast<const Edge *>(frame.element) != nullptr;
        while (frame.next < frame.edges.size()) {
            const Edge *edge = frame.edges[frame.next++];
            if (!isEdge && settledByOwn(state(edge->tash())))
                continue;
            if (!m_known.count(edge->remote()))
                return edge->remote();
        }
        return nullptr;
    }

    const TaskStateManager &m_manager;
    mutable std::unordered_map<Tash, State, HN::Hash::Hasher> m_answers;
    mutable std::unordered_map<const Element *, State> m_known;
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
    if (const auto *derivation = dynamic_cast<const Derivation *>(&manager))
        return derivation->settle(*this);
    const Derivation fresh(manager);
    return fresh.settle(*this);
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
