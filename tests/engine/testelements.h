/*
 * Source, Join and Link are the three element kinds a graph test wires together: a vertex, an
 * aggregation over edges, and an edge pointing at a remote vertex. Each returns its own fixed
 * count from doRun (42, 7 and 3), so a result shows which kind ran. Each takes its class name and
 * version from the constructor, so tests can make elements that differ only there. Their create()
 * functions run calcTash before handing the element out. States answers the engine's state
 * questions from a table keyed by tash.
 */
#pragma once

// Small element classes and a stand-in task state manager for the engine
// tests; the concrete elements of the system are not needed to test the
// graph itself.

#include "engine/aggregation.h"
#include "engine/edge.h"
#include "engine/taskstatemanager.h"
#include "engine/vertex.h"
#include "framework/core/hnexception.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Test {

class Source : public ZR::Vertex
{
public:
    // The default is version 3. Join and Link default to 4 and 0, so the three kinds differ in
    // version unless a test passes one.
    Source(int serialNo, const QJsonObject &properties, const QString &id, QString className = QStringLiteral("TestSource"),
           int version = 3)
        : ZR::Vertex(serialNo, properties, id)
        , m_className(std::move(className))
        , m_version(version)
    {
    }

    QString className() const override { return m_className; }
    int version() const override { return m_version; }
    QString resultUnits() const override { return QStringLiteral("Loss Rows"); }
    qint64 doRun(const HN::RepoManager &, HN::CacheManager &, HN::ThreadPool &) const override { return 42; }

    static std::unique_ptr<ZR::Vertex> create(int serialNo, const QJsonObject &properties, const QString &id)
    {
        auto vertex = std::make_unique<Source>(serialNo, properties, id);
        // calcTash is called only once the object is fully built, so any virtual call it makes
        // reaches Source's overrides.
        ZR::Element::calcTash(*vertex);
        return vertex;
    }

private:
    QString m_className;
    int m_version;
};

class Join : public ZR::Aggregation
{
public:
    Join(int serialNo, const QJsonObject &properties, const QString &id, std::vector<std::unique_ptr<ZR::Edge>> &edges,
         QString className = QStringLiteral("TestJoin"), int version = 4)
        : ZR::Aggregation(serialNo, properties, id, edges)
        , m_className(std::move(className))
        , m_version(version)
    {
    }

    QString className() const override { return m_className; }
    int version() const override { return m_version; }
    QString resultUnits() const override { return QStringLiteral("Joined Rows"); }
    qint64 doRun(const HN::RepoManager &, HN::CacheManager &, HN::ThreadPool &) const override { return 7; }

    static std::unique_ptr<ZR::Aggregation> create(int serialNo, const QJsonObject &properties, const QString &id,
                                                   std::vector<std::unique_ptr<ZR::Edge>> &edges)
    {
        auto join = std::make_unique<Join>(serialNo, properties, id, edges);
        ZR::Element::calcTash(*join);
        return join;
    }

private:
    QString m_className;
    int m_version;
};

class Link : public ZR::Edge
{
public:
    Link(int serialNo, const QJsonObject &properties, const QString &name, const ZR::Vertex &remote,
         QString className = QStringLiteral("TestLink"), int version = 0)
        : ZR::Edge(serialNo, properties, name, remote)
        , m_className(std::move(className))
        , m_version(version)
    {
    }

    QString className() const override { return m_className; }
    int version() const override { return m_version; }
    QString resultUnits() const override { return QStringLiteral("Loss Rows"); }
    qint64 doRun(const HN::RepoManager &, HN::CacheManager &, HN::ThreadPool &) const override { return 3; }

    static std::unique_ptr<ZR::Edge> create(int serialNo, const QJsonObject &properties, const QString &name,
                                            const ZR::Vertex &remote)
    {
        auto edge = std::make_unique<Link>(serialNo, properties, name, remote);
        ZR::Element::calcTash(*edge);
        return edge;
    }

private:
    QString m_className;
    int m_version;
};

// Answers from a table (Unknown for anything else) and counts the questions.
// Past the budget it throws, so that a runaway derivation fails fast.
class States : public ZR::TaskStateManager
{
public:
    State state(const ZR::Tash &tash) const override
    {
        // Every call counts, the one that throws included: with budget 1000000 the 1000001st call
        // throws, and so does every later one, since calls keeps rising.
        if (++calls > budget)
            throw std::runtime_error("state budget exceeded");
        const auto found = table.find(tash);
        return found == table.end() ? Unknown : found->second;
    }

    // Entries are keyed by element.tash(), so the element must already have its tash, as the
    // create() functions ensure. Setting the same element again replaces its state.
    void set(const ZR::Element &element, State state) { table[element.tash()] = state; }

    std::map<ZR::Tash, State> table;
    // mutable because state() is const.
    mutable long long calls = 0;
    long long budget = 1000000;
};

} // namespace Test
