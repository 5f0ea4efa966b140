#pragma once

// Small thread stacks for the tests of walks over long model graphs. A walk
// that recurses once per vertex overflows a small stack with a chain of a
// few thousand vertices, where the default 8 MB of a real thread needs a
// hundred thousand: the test stays fast and still crashes on a recursion.

#include <QThread>

#include <exception>
#include <functional>

#if defined(__GLIBC__)
#include <pthread.h>
#endif

namespace SmallStack {

constexpr uint Bytes = 256 * 1024;

// Runs the work on a thread with that stack and waits for it; what the work
// throws is thrown again here. Check results on the calling thread: the
// test macros record their outcome on the thread that runs the test.
inline void run(const std::function<void()> &work, uint bytes = Bytes)
{
    std::exception_ptr thrown;
    QThread *thread = QThread::create([&] {
        try {
            work();
        } catch (...) {
            thrown = std::current_exception();
        }
    });
    thread->setStackSize(bytes);
    thread->start();
    thread->wait();
    delete thread;
    if (thrown)
        std::rethrow_exception(thrown);
}

// While it lives, threads started without a stack size of their own (the
// engine's workers, which are std::threads) get the small stack. Only glibc
// lets a program change that default; elsewhere active() is false.
class ForNewThreads
{
public:
    explicit ForNewThreads(size_t bytes = Bytes)
    {
#if defined(__GLIBC__)
        pthread_attr_t attr;
        if (pthread_getattr_default_np(&attr) != 0)
            return;
        pthread_attr_getstacksize(&attr, &m_saved);
        m_active = pthread_attr_setstacksize(&attr, bytes) == 0 && pthread_setattr_default_np(&attr) == 0;
        pthread_attr_destroy(&attr);
#else
        Q_UNUSED(bytes);
#endif
    }

    ~ForNewThreads()
    {
#if defined(__GLIBC__)
        if (!m_active)
            return;
        pthread_attr_t attr;
        if (pthread_getattr_default_np(&attr) != 0)
            return;
        pthread_attr_setstacksize(&attr, m_saved);
        pthread_setattr_default_np(&attr);
        pthread_attr_destroy(&attr);
#endif
    }

    ForNewThreads(const ForNewThreads &) = delete;
    ForNewThreads &operator=(const ForNewThreads &) = delete;

    bool active() const { return m_active; }

private:
    bool m_active = false;
    size_t m_saved = 0;
};

} // namespace SmallStack
