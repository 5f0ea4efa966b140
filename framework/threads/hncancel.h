#pragma once

#include <memory>

namespace HN {

// A request, made from another thread, that a computation stop. The
// computing thread enters a Scope for the computation; long or looping work
// asks Cancel::requested() between its steps and gives up when it is true.
// A request is never taken back.
class Cancel
{
public:
    Cancel();
    ~Cancel();
    Cancel(const Cancel &) = delete;
    Cancel &operator=(const Cancel &) = delete;

    // Safe from any thread.
    void request();
    bool isRequested() const;

    // Makes the cancel the current thread's for the scope's life; scopes nest.
    class Scope
    {
    public:
        explicit Scope(const Cancel &cancel);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        const Cancel *m_previous;
    };

    // Whether the current thread's computation is to stop; false outside any scope.
    static bool requested();

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace HN
