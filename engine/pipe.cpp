/*
 * Makes a pipe stand in for its remote vertex. Units and the run itself are forwarded to the
 * remote, and the pipe's readiness follows the remote's state.
 */
#include "engine/pipe.h"

#include "engine/vertex.h"

namespace ZR {

Pipe::Pipe(int serialNo, const QJsonObject &properties, const QString &name, const Vertex &remote)
    : Edge(serialNo, properties, name, remote)
{
}

Pipe::~Pipe() = default;

QString Pipe::className() const
{
    return QStringLiteral("Pipe");
}

int Pipe::version() const
{
    return 2;
}

QString Pipe::resultUnits() const
{
    return remote()->resultUnits();
}

qint64 Pipe::doRun(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &pool) const
{
    return remote()->doRun(repository, cache, pool);
}

TaskStateManager::State Pipe::inputState(const TaskStateManager &manager) const
{
    // A pipe names its remote's result, so it is never ready by itself.
    const TaskStateManager::State remoteState = remote()->state(manager);
    // Example: a remote that is Ready reports Waiting here, while any other remote state, Waiting
    // included, passes through unchanged.
    return remoteState == TaskStateManager::Ready ? TaskStateManager::Waiting : remoteState;
}

std::unique_ptr<Edge> Pipe::create(int serialNo, const QJsonObject &properties, const QString &name,
                                   const Vertex &remote)
{
    auto pipe = std::make_unique<Pipe>(serialNo, properties, name, remote);
    // The tash is set once the pipe is fully built and before it is handed back.
    Element::calcTash(*pipe);
    return pipe;
}

} // namespace ZR
