/*
 * Relays the watched POSIX signals to a receiver through a self-pipe. onSignal only writes the
 * signal number as one byte to the non-blocking write end named in s_writeFd. A reader thread
 * blocks on the other end and calls the receiver for each byte, outside the signal context.
 * s_taken lets only one PosixSignals own the pipe and handlers at a time. uninstall restores the
 * previous actions, then stops the reader with StopByte, then closes the pipe.
 */
#include "framework/platform/hnposixsignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace HN::Platform {

namespace {

constexpr int Watched[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr int WatchedCount = int(sizeof Watched / sizeof Watched[0]);
// Written by the destructor to wake the reader; no signal has number 0.
constexpr unsigned char StopByte = 0;

std::atomic<int> s_writeFd{-1};
std::atomic<bool> s_taken{false};

extern "C" void onSignal(int signo)
{
    const int saved = errno;
    const int fd = s_writeFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signo);
        // Non-blocking: with the pipe full the signal is dropped, never waited for.
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

class PosixSignals::I
{
public:
    std::function<void(Event)> receiver;
    int fds[2] = {-1, -1};
    struct sigaction previous[WatchedCount];
    bool installed[WatchedCount] = {};
    bool owner = false;
    std::thread reader;

    void read();
    void closePipe();
};

void PosixSignals::I::read()
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(fds[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file, a read error other than EINTR, or the stop byte ends the thread.
        if (n <= 0 || byte == StopByte)
            return;
        switch (byte) {
        case SIGINT:
        case SIGQUIT:
            receiver(Event::Interrupt);
            break;
        case SIGHUP:
            receiver(Event::HangUp);
            break;
        case SIGTERM:
            receiver(Event::Terminate);
            break;
        default:
            break;
        }
    }
}

void PosixSignals::I::closePipe()
{
    for (int &fd : fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

PosixSignals::PosixSignals(std::function<void(Event)> receiver)
    : d(std::make_unique<I>())
{
    d->receiver = std::move(receiver);
    // A second instance keeps its receiver but installs nothing, reports itself not installed, and
    // its uninstall returns true at once.
    if (s_taken.exchange(true))
        return;
    d->owner = true;
    if (::pipe2(d->fds, O_CLOEXEC) != 0) {
        d->fds[0] = d->fds[1] = -1;
        return;
    }
    ::fcntl(d->fds[1], F_SETFL, ::fcntl(d->fds[1], F_GETFL) | O_NONBLOCK);
    // The write end is published before any handler is installed, so the first delivered signal
    // already has a pipe to write to.
    s_writeFd.store(d->fds[1]);
    // The reader starts before the handlers go in. If any sigaction fails, uninstall restores
    // those that did go in and also stops this thread.
    d->reader = std::thread([this] { d->read(); });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (int i = 0; i < WatchedCount; ++i) {
        d->installed[i] = ::sigaction(Watched[i], &action, &d->previous[i]) == 0;
        ok = ok && d->installed[i];
    }
    if (!ok)
        uninstall();
}

PosixSignals::~PosixSignals()
{
    uninstall();
}

bool PosixSignals::isInstalled() const
{
    for (bool installed : d->installed) {
        if (!installed)
            return false;
    }
    return d->reader.joinable();
}

bool PosixSignals::uninstall()
{
    if (!d->owner)
        return true;
    bool ok = true;
    for (int i = 0; i < WatchedCount; ++i) {
        if (d->installed[i]) {
            ok = ::sigaction(Watched[i], &d->previous[i], nullptr) == 0 && ok;
            d->installed[i] = false;
        }
    }
    // Cleared before the pipe closes, so a handler still running finds -1 and writes nothing.
    s_writeFd.store(-1);
    if (d->reader.joinable()) {
        // Blocking write: the stop byte must arrive even behind a full pipe.
        ::fcntl(d->fds[1], F_SETFL, ::fcntl(d->fds[1], F_GETFL) & ~O_NONBLOCK);
        ssize_t n;
        do {
            n = ::write(d->fds[1], &StopByte, 1);
        } while (n < 0 && errno == EINTR);
        d->reader.join();
    }
    d->closePipe();
    d->owner = false;
    s_taken.store(false);
    return ok;
}

} // namespace HN::Platform
