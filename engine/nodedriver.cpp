/*
 * Drives one compute node from its own worker thread. Each doWork enrols the node when needed,
 * measuring disk and CPU speed for the enrolment, then polls with a snapshot of its task record
 * and starts the element the reply hands out. The runner computes that element and reports back
 * through error() or complete(), which fill the record and wake the thread so the outcome goes out
 * promptly. The mutex guards the record where runner reports and polls meet. The built model is
 * kept and reused while each handed-out mash matches it.
 */
#include "engine/nodedriver.h"

#include "engine/element.h"
#include "engine/model.h"
#include "engine/modelfactory.h"
#include "engine/nodeprotocol.h"
#include "engine/noderequester.h"
#include "engine/noderunner.h"
#include "engine/noderunnercontroller.h"
#include "engine/tq/responder.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"
#include "framework/repo/hnrepomanager.h"
#include "framework/threads/hnworker.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

#include <mutex>
#include <utility>

namespace {

constexpr int Sys = HN::Logger::SysDomain;

} // namespace

class NodeDriver::I : public HNWorker, public NodeRunnerController
{
public:
    I(const QString &nodeId, std::unique_ptr<TQ::Responder> responder, HN::RepoManager &repository,
      HN::CacheManager &cache, HN::ThreadPool &pool, ZR::ModelFactory &factory)
        : HNWorker(HNWorker::Coalesce)
        , nodeId(nodeId)
        , responder(std::move(responder))
        , repository(repository)
        , factory(factory)
    {
        HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("NodeDriver::I::I()"); });
        // The runner gets this object as its controller, so its reports come back through error()
        // and complete() below.
        runner = std::make_unique<NodeRunner>(repository, cache, pool, *this);
        // The member is dereferenced through this because the parameter of the same name was moved
        // from in the initialiser list and is null here.
        requester = std::make_unique<NodeRequester>(*this->responder);
        startThread();
    }

    ~I() override
    {
        HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("NodeDriver::I::~I()"); });
        // The thread is stopped first, so no doWork can use the requester or runner while they are
        // torn down.
        stopThread();
        requester.reset();
        // The runner's last report still finds this object whole.
        runner.reset();
        // The model goes only after the runner, since the element passed to postWork points into
        // it.
        model.reset();
        responder.reset();
    }

    void error(const QString &text) override;
    void complete(const QDateTime &finish, qint64 rows) override;

protected:
    void doWork() override;

private:
    void handleEnrollment();
    int calcIO();
    int calcCPU();
    void handlePoll();
    const ZR::Element *getElement(const ZR::Mash &mash, const ZR::Tash &tash);
    void runElement(const ZR::Mash &mash, const ZR::Tash &tash);
    void clearTask();

public:
    std::mutex mutex;
    const QString nodeId;
    std::unique_ptr<TQ::Responder> responder;
    HN::RepoManager &repository;
    ZR::ModelFactory &factory;

    // The task record, guarded by the mutex. finished is set by the runner's
    // report (or by a failure to start the element) in the same step as the
    // outcome, so a record is never reported finished before it has one.
    QString lastError;
    QDateTime start;
    QDateTime finish;
    ZR::Mash mash;
    ZR::Tash tash;
    bool finished = false;
    // Read and written only on the node's thread, in doWork and the methods it calls, so it is not
    // guarded.
    bool enrolled = false;
    qint64 resultSize = 0;
    // errorCount and elementCount only grow; clearTask leaves them alone, so every poll sends
    // running totals.
    int errorCount = 0;
    int elementCount = 0;

    // The model last built by getElement, reused while the handed-out mash equals its mash.
    std::shared_ptr<ZR::Model> model;
    std::unique_ptr<NodeRunner> runner;
    std::unique_ptr<NodeRequester> requester;
};

void NodeDriver::I::doWork()
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("NodeDriver::I::doWork()"); });
    // A wake-up that arrives while the thread is stopping does no network work.
    if (isStopping())
        return;
    try {
        if (!enrolled) {
            handleEnrollment();
            // A refused or failed enrolment skips this round's poll; the next doWork enrols again.
            if (!enrolled)
                return;
        }
        handlePoll();
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        ++errorCount;
        lastError = HN::Exception::currentMessage(QStringLiteral("Unknown exception"));
    }
}

void NodeDriver::I::handleEnrollment()
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("NodeDriver::I::handleEnrollment()"); });
    try {
        ZR::EnrollmentInfo info;
        info.nodeId = nodeId;
        // Either measure can throw; handleEnrollment catches that and leaves the node unenrolled.
        info.io = calcIO();
        info.cpu = calcCPU();
        enrolled = requester->enroll(info).accepted;
    } catch (...) {
        HN::Logger::send(Sys, HN::Logger::Level::Error,
                         [] { return QStringLiteral("NodeDriver::I::handleEnrollment() Error enrolling on server"); });
        enrolled = false;
    }
}

int NodeDriver::I::calcIO()
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("NodeDriver::I::calcIO()"); });
    const QString context = QStringLiteral("NodeDriver::I::handleEnrollment()");
    const QString path = repository.temp();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw HN::Exception(context, QStringLiteral("Error: Enrolling can't open test file for writing"));

    const QByteArray chunk("0123456789");
    QElapsedTimer timer;
    timer.start();
    // 100000 writes of the ten-byte chunk give a file of 1000000 bytes.
    for (int i = 0; i < 100000; ++i)
        file.write(chunk);
    file.close();
    const int w = int(timer.elapsed());

    if (!file.open(QIODevice::ReadOnly))
        throw HN::Exception(context, QStringLiteral("Error: Enrolling can't open test file for reading"));
    timer.restart();
    const QByteArray all = file.readAll();
    const int r = int(timer.elapsed());
    file.close();
    Q_UNUSED(all);
    QFile::remove(path);
    // Write and read times in milliseconds are summed and scaled: 30 ms writing and 6 ms reading
    // give 36 * 1000 / 6 = 6000.
    return (w + r) * 1000 / 6;
}

int NodeDriver::I::calcCPU()
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("NodeDriver::I::calcCPU()"); });
    QElapsedTimer timer;
    timer.start();
    // Through memory at every step, so the loop cannot be folded away.
    volatile double v = 1.5;
    for (int i = 0; i < 1000000; ++i)
        v = ((double(i) * v) / v) * v;
    // Elapsed milliseconds scaled by 1000 / 3: a 9 ms loop gives 3000.
    return int(timer.elapsed()) * 1000 / 3;
}

void NodeDriver::I::handlePoll()
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("NodeDriver::I::handlePoll()"); });

    ZR::PollInfo info;
    info.nodeId = nodeId;
    {
        std::lock_guard<std::mutex> lock(mutex);
        info.errorCount = errorCount;
        info.elementCount = elementCount;
        // A null start means no element has been taken since the last clear, so the node reports
        // Idle and sends no task fields.
        if (start.isNull())
            info.state = ZR::PollInfo::Idle;
        else
            info.state = finished ? ZR::PollInfo::Finished : ZR::PollInfo::Running;
        if (info.state != ZR::PollInfo::Idle) {
            info.mash = mash;
            info.tash = tash;
            info.start = start;
            info.finish = finish;
            info.error = lastError;
            info.resultSize = resultSize;
        }
    }

    ZR::PollResponseInfo response;
    try {
        response = requester->poll(info);
    } catch (const HN::Exception &e) {
        HN::Logger::send(Sys, HN::Logger::Level::Error,
                         [&] { return QStringLiteral("NodeDriver::I::handlePoll() Error: %0").arg(e.message()); });
        // On a failed poll the record is left untouched, so a Finished outcome is sent again by
        // the next poll rather than lost.
        return;
    } catch (...) {
        HN::Logger::send(Sys, HN::Logger::Level::Error, [] { return QStringLiteral("NodeDriver::I::handlePoll() Unknown Error"); });
        return;
    }

    // The engine does not know this node, so the next doWork enrols it again before polling.
    if (response.unknownNode) {
        enrolled = false;
        return;
    }
    // A Finished record is cleared only once a poll carrying it has been answered.
    if (info.state == ZR::PollInfo::Finished)
        clearTask();
    // A null mash in the reply means no element was handed out this time.
    if (response.mash == HN::Hash())
        return;
    // The state is the one in the snapshot sent; if the runner finished after it was taken, the
    // next poll reports Finished and can take the element again.
    if (info.state == ZR::PollInfo::Running) {
        // The element held is still computing inside the cached model.
        HN::Logger::send(Sys, HN::Logger::Level::Error, [] {
            return QStringLiteral("NodeDriver::I::handlePoll() Error: element handed to a running node ignored");
        });
        return;
    }
    // Reached when the node was Idle or its Finished record has just been cleared.
    runElement(response.mash, response.tash);
}

void NodeDriver::I::runElement(const ZR::Mash &newMash, const ZR::Tash &newTash)
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [&] {
        return QStringLiteral("NodeDriver::I::handlePoll() running Model mash: %0, tash: %1")
            .arg(newMash.toHex().left(8), newTash.toHex().left(8));
    });
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The record is filled before the element is looked up, so a failure below is reported
        // against this mash and tash.
        ++elementCount;
        mash = newMash;
        tash = newTash;
        start = QDateTime::currentDateTime();
    }

    // An element that cannot be started is reported as failed: reported as
    // finished without rows it would be handed out again and again.
    QString failure;
    try {
        const ZR::Element *element = getElement(newMash, newTash);
        // A true return means the runner took the element; the outcome arrives later through
        // complete() or error().
        if (runner->postWork(element))
            return;
        failure = QStringLiteral("Error: node runner is busy");
        HN::Logger::send(Sys, HN::Logger::Level::Error,
                         [&] { return QStringLiteral("NodeDriver::I::handlePoll() Error: %0").arg(failure); });
    } catch (const HN::Exception &e) {
        failure = e.message();
        HN::Logger::send(Sys, HN::Logger::Level::Error,
                         [&] { return QStringLiteral("NodeDriver::I::handlePoll() Error: %0").arg(failure); });
    } catch (...) {
        failure = QStringLiteral("Unknown exception");
        HN::Logger::send(Sys, HN::Logger::Level::Error, [] { return QStringLiteral("NodeDriver::I::handlePoll() Unknown Error"); });
    }

    std::lock_guard<std::mutex> lock(mutex);
    ++errorCount;
    lastError = failure;
    // finish stays null here, since the element never ran.
    finished = true;
}

void NodeDriver::I::clearTask()
{
    std::lock_guard<std::mutex> lock(mutex);
    mash = ZR::Mash();
    tash = ZR::Tash();
    start = QDateTime();
    finish = QDateTime();
    lastError.clear();
    resultSize = 0;
    finished = false;
}

const ZR::Element *NodeDriver::I::getElement(const ZR::Mash &wanted, const ZR::Tash &wantedTash)
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [&] {
        return QStringLiteral("NodeDriver::I::getElement() mash: %0, tash: %1")
            .arg(wanted.toHex().left(8), wantedTash.toHex().left(8));
    });
    const QString context = QStringLiteral("NodeDriver::I::getElement()");
    // The descriptor is read and built again only when no model is held or the held one has
    // another mash.
    if (!model || model->mash() != wanted) {
        const QString text = ZR::ModelFactory::readDescriptor(repository.path(wanted, false), context);
        // readDescriptor returns empty text when the file cannot be read, and that is turned into
        // an exception here.
        if (text.isEmpty())
            throw HN::Exception(context, QStringLiteral("Error: Problem opening Model mash: ") + wanted.toHex());
        model = factory.create(text);
    }
    if (const ZR::Element *element = model->element(wantedTash))
        return element;
    throw HN::Exception(context, QStringLiteral("Error: Could not find element Model: %0, mash: %1, tash %2")
                                     .arg(model->name(), wanted.toHex(), wantedTash.toHex()));
}

void NodeDriver::I::complete(const QDateTime &finishTime, qint64 rows)
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("NodeDriver::I::complete()"); });
    {
        std::lock_guard<std::mutex> lock(mutex);
        finish = finishTime;
        resultSize = rows;
        finished = true;
    }
    // Wakes the node's thread so the finished record is reported without waiting for the next poll
    // call.
    startWork();
}

void NodeDriver::I::error(const QString &text)
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("NodeDriver::I::error()"); });
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++errorCount;
        lastError = text;
        finished = true;
    }
    // As in complete(), the failure is reported by a poll started at once.
    startWork();
}

NodeDriver::NodeDriver(const QString &nodeId, std::unique_ptr<TQ::Responder> responder, HN::RepoManager &repository,
                       HN::CacheManager &cache, HN::ThreadPool &pool, ZR::ModelFactory &factory)
    : d(std::make_unique<I>(nodeId, std::move(responder), repository, cache, pool, factory))
{
}

NodeDriver::~NodeDriver() = default;

void NodeDriver::poll()
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("NodeDriver::I::poll()"); });
    d->startWork();
}
