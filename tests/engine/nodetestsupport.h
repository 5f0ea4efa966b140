/*
 * StepVertex is the vertex the node tests build, and its "block" property ties it to the
 * process-wide Gate. A test calls close(), starts the computations, waits with waitForWaiting(n)
 * until n of them sit in pass(), checks what it needs, then calls open() to release them all.
 * Without close() first, pass() returns at once, because the gate starts open. The static counter
 * runs counts every doRun across all StepVertex objects.
 */
#pragma once

// Shared by the compute-node tests: a log file to wait on, and a vertex whose
// computation is steered by its properties.

#include "engine/vertex.h"
#include "framework/core/hnexception.h"
#include "tests/engine/tq/netlogcapture.h"

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace NodeTest {

using LogCapture = NetLogCapture;

// Holds every blocking computation until opened.
class Gate
{
public:
    static Gate &instance()
    {
        static Gate gate;
        return gate;
    }

    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
        // Arrivals are counted from the last close(); nothing else lowers the count.
        m_waiting = 0;
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        // It notifies before sleeping so that a waitForWaiting() caller sees this arrival while
        // the gate stays shut.
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool waitForWaiting(int count, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // True as soon as count arrivals are in; false if timeoutMs passes first.
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_waiting >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_waiting = 0;
};

// Properties: "rows" (the count returned), "fail" ("hn" or "std": what it
// throws), "block" (waits at the gate first).
class StepVertex : public ZR::Vertex
{
public:
    StepVertex(int serialNo, const QJsonObject &properties, const QString &id)
        : ZR::Vertex(serialNo, properties, id)
    {
    }

    QString className() const override { return QStringLiteral("NodeTestVertex"); }
    int version() const override { return 1; }
    QString resultUnits() const override { return QStringLiteral("Loss Rows"); }

    qint64 doRun(const HN::RepoManager &, HN::CacheManager &, HN::ThreadPool &) const override
    {
        runs.fetch_add(1);
        const auto &p = properties();
        if (p.count(QStringLiteral("block")) && p.at(QStringLiteral("block")).toBool())
            Gate::instance().pass();
        // This is checked after the gate, so a blocking vertex fails only once the gate opens; any
        // other value of "fail" throws nothing.
        const QString fail = p.count(QStringLiteral("fail")) ? p.at(QStringLiteral("fail")).toString() : QString();
        if (fail == QLatin1String("hn"))
            throw HN::Exception(QStringLiteral("StepVertex::doRun()"), QStringLiteral("Error: step failed"));
        if (fail == QLatin1String("std"))
            throw std::runtime_error("step failed");
        return p.count(QStringLiteral("rows")) ? p.at(QStringLiteral("rows")).toLongLong() : 0;
    }

    static std::unique_ptr<ZR::Vertex> create(int serialNo, const QJsonObject &properties, const QString &id)
    {
        auto vertex = std::make_unique<StepVertex>(serialNo, properties, id);
        ZR::Element::calcTash(*vertex);
        return vertex;
    }

    // Shared by every StepVertex; nothing here resets it.
    static inline std::atomic<int> runs{0};
};

} // namespace NodeTest
