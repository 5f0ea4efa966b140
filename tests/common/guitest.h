#pragma once

// Helpers shared by the widget tests. They run under QT_QPA_PLATFORM=offscreen.

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <functional>
#include <memory>

namespace GuiTest {

// Gives a top-level widget its size, shows it and waits until its window is
// exposed, so that sizes, viewports and painting are real.
inline bool showSized(QWidget *widget, const QSize &size)
{
    widget->resize(size);
    widget->show();
    return QTest::qWaitForWindowExposed(widget);
}

// Owns a widget of type W for one test, shown at a given size.
template <typename W>
class Shown
{
public:
    template <typename... Args>
    explicit Shown(const QSize &size, Args &&...args)
        : m_widget(std::make_unique<W>(std::forward<Args>(args)...))
    {
        m_exposed = showSized(m_widget.get(), size);
    }
    bool exposed() const { return m_exposed; }
    W *operator->() const { return m_widget.get(); }
    W &operator*() const { return *m_widget; }
    W *get() const { return m_widget.get(); }

private:
    std::unique_ptr<W> m_widget;
    bool m_exposed = false;
};

// Answers the next modal widget (a message box, a dialog run with exec) as
// soon as it is the application's active modal widget. Arm it before the call
// that opens the box; a single-shot timer looks for the box from inside the
// box's own event loop, so the test needs no threads. Gives up after
// timeoutMs; *answered (when given) tells whether the box was seen.
inline void answerModal(std::function<void(QWidget *)> answer, int timeoutMs = 5000, bool *answered = nullptr)
{
    if (answered)
        *answered = false;
    auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [answer = std::move(answer), deadline, poll, answered]() {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (answered)
                *answered = true;
            answer(modal);
            *poll = nullptr; // breaks the cycle of the shared function
            return;
        }
        if (deadline->hasExpired()) {
            *poll = nullptr;
            return;
        }
        QTimer::singleShot(10, [poll] { if (*poll) (*poll)(); });
    };
    QTimer::singleShot(0, [poll] { if (*poll) (*poll)(); });
}

// Presses a button of the next QMessageBox.
inline void answerMessageBox(QMessageBox::StandardButton button, int timeoutMs = 5000, bool *answered = nullptr)
{
    answerModal(
        [button](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                if (QAbstractButton *b = box->button(button)) {
                    b->click();
                    return;
                }
            }
            modal->close();
        },
        timeoutMs, answered);
}

// Sends a wheel turn to a widget (for a scroll area: its viewport) at pos,
// with the keyboard modifiers held. The application's modifier state, which
// handlers read through QApplication::keyboardModifiers(), is set by key
// events that QTest sends, so the modifiers are pressed before and released after.
inline bool wheel(QWidget *target, const QPoint &pos, int angleDeltaY, Qt::KeyboardModifiers modifiers)
{
    const QList<std::pair<Qt::Key, Qt::KeyboardModifier>> keys = {
        {Qt::Key_Control, Qt::ControlModifier}, {Qt::Key_Shift, Qt::ShiftModifier}, {Qt::Key_Alt, Qt::AltModifier}};
    Qt::KeyboardModifiers held;
    for (const auto &[key, mod] : keys) {
        if (modifiers & mod) {
            held |= mod;
            QTest::keyPress(target, key, held);
        }
    }
    const QPointF local(pos);
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, angleDeltaY), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        if (held & it->second) {
            held &= ~Qt::KeyboardModifiers(it->second);
            QTest::keyRelease(target, it->first, held);
        }
    }
    return event.isAccepted();
}

} // namespace GuiTest
