#pragma once

#include <functional>
#include <memory>

namespace HN::Platform {

// Turns the process signals that ask a console program to stop into calls
// on an ordinary thread of its own: SIGINT and SIGQUIT are an interrupt,
// SIGHUP a hang-up and SIGTERM a termination. The signal handler itself only
// writes the signal's number into a pipe, which is all that is safe there.
// One listener at a time; the previous handlers come back when it goes.
class PosixSignals
{
public:
    enum class Event { Interrupt, HangUp, Terminate };

    explicit PosixSignals(std::function<void(Event)> receiver);
    ~PosixSignals();

    PosixSignals(const PosixSignals &) = delete;
    PosixSignals &operator=(const PosixSignals &) = delete;

    // False when the handlers could not be installed; the process then keeps
    // its previous handling of these signals.
    bool isInstalled() const;
    // False when a previous handler could not be put back.
    bool uninstall();

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace HN::Platform
