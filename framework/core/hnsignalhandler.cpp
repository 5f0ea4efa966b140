/*
 * Turns the events of a PosixSignals watcher into the Qt signals sigInt, sigHup and sigTrm of the
 * HNSignalHandler named in s_handler. The constructor publishes the object before creating I, so
 * an event that arrives as soon as the watcher starts already finds a handler. The static dispatch
 * reads that pointer and emits on the watcher's reading thread.
 */
#include "framework/core/hnsignalhandler.h"

#include "framework/platform/hnposixsignals.h"

#include <QtGlobal>

#include <atomic>

namespace {
std::atomic<HNSignalHandler *> s_handler{nullptr};
}

class HNSignalHandler::I
{
public:
    explicit I(HNSignalHandler *q)
        : q(q)
        , posix([](HN::Platform::PosixSignals::Event event) { I::dispatch(event); })
    {
        if (!posix.isInstalled())
            qWarning("Couldn't set POSIX Signal Handler");
    }

    ~I()
    {
        if (!posix.uninstall())
            qWarning("Couldn't remove POSIX Signal Handler");
        HNSignalHandler *self = q;
        // Clears the pointer only while it still names this handler, so a handler created after
        // this one keeps its registration.
        s_handler.compare_exchange_strong(self, nullptr);
    }

    static void dispatch(HN::Platform::PosixSignals::Event event)
    {
        HNSignalHandler *handler = s_handler.load();
        if (!handler)
            return;
        switch (event) {
        case HN::Platform::PosixSignals::Event::Interrupt:
            emit handler->sigInt();
            break;
        case HN::Platform::PosixSignals::Event::HangUp:
            emit handler->sigHup();
            break;
        case HN::Platform::PosixSignals::Event::Terminate:
            emit handler->sigTrm();
            break;
        }
    }

    HNSignalHandler *q;
    HN::Platform::PosixSignals posix;
};

HNSignalHandler::HNSignalHandler(QObject *parent)
    : QObject(parent)
{
    s_handler.store(this);
    d = std::make_unique<I>(this);
}

HNSignalHandler::~HNSignalHandler()
{
    d.reset();
}
