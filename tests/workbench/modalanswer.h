#pragma once

// Answers the next modal widget of a given type, skipping others (the
// progress dialog of a background load is modal too while it waits).

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace ModalAnswer {

// Clearing the returned flag stops the watch.
template <typename W>
std::shared_ptr<bool> answer(std::function<void(W *)> answer, bool *seen = nullptr, int timeoutMs = 5000)
{
    if (seen)
        *seen = false;
    auto active = std::make_shared<bool>(true);
    auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [answer = std::move(answer), deadline, poll, seen, active]() {
        if (!*active) {
            *poll = nullptr;
            return;
        }
        if (auto *w = qobject_cast<W *>(QApplication::activeModalWidget()); w && w->isVisible()) {
            if (seen)
                *seen = true;
            answer(w);
            *poll = nullptr; // breaks the cycle; destroys this lambda last
            return;
        }
        if (deadline->hasExpired()) {
            *poll = nullptr;
            return;
        }
        QTimer::singleShot(10, [poll] { if (*poll) (*poll)(); });
    };
    QTimer::singleShot(0, [poll] { if (*poll) (*poll)(); });
    return active;
}

} // namespace ModalAnswer
