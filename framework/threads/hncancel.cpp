/*
 * Lets a thread ask whether the computation it is running should stop, through a per-thread
 * pointer to the current Cancel that each Scope sets and restores. The flag only ever goes from
 * false to true, and relaxed ordering is enough because only the flag itself is passed between
 * threads.
 */
#include "framework/threads/hncancel.h"

#include <atomic>

namespace HN {

namespace {
// Each thread has its own pointer, so scopes on different threads never see each other's cancel.
thread_local const Cancel *current = nullptr;
} // namespace

class Cancel::I
{
public:
    std::atomic<bool> requested{false};
};

Cancel::Cancel()
    : d(std::make_unique<I>())
{
}

Cancel::~Cancel() = default;

void Cancel::request()
{
    d->requested.store(true, std::memory_order_relaxed);
}

bool Cancel::isRequested() const
{
    return d->requested.load(std::memory_order_relaxed);
}

Cancel::Scope::Scope(const Cancel &cancel)
    : m_previous(current)
{
    current = &cancel;
}

Cancel::Scope::~Scope()
{
    // Restoring the saved pointer, rather than clearing it, is what lets scopes nest.
    current = m_previous;
}

bool Cancel::requested()
{
    return current && current->isRequested();
}

} // namespace HN
