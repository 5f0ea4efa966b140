#pragma once

// Helpers shared by the widget tests. They run under QT_QPA_PLATFORM=offscreen.

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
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

// Answers the next visible modal widget of type W (a message box, a dialog
// run with exec) as soon as it is the application's active modal widget,
// skipping modal widgets of other types (the progress dialog of a background
// load is modal too while it waits). Arm it before the call that opens the
// box; a single-shot timer looks for the box from inside the box's own event
// loop, so the test needs no threads. Gives up after timeoutMs; *seen (when
// given) tells whether the box was answered. Clearing the returned flag
// stops the watch.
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
            *poll = nullptr; // breaks the cycle of the shared function; destroys this lambda last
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

// Answers the next modal widget, whatever its type.
inline void answerModal(std::function<void(QWidget *)> answer, int timeoutMs = 5000, bool *answered = nullptr)
{
    GuiTest::answer<QWidget>(std::move(answer), answered, timeoutMs);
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

// Chooses the file in the next file dialog; an empty name cancels it.
// `next` runs first, to arm the answer to what the choice opens.
inline void answerFileDialog(const QString &fileName, QString *caption = nullptr, std::function<void()> next = {})
{
    answerModal([fileName, caption, next](QWidget *modal) {
        if (next)
            next();
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        if (caption)
            *caption = dialog->windowTitle();
        if (fileName.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(fileName);
        static_cast<QDialog *>(dialog)->accept();
    });
}

// Presses a button of the next message box and keeps its title and text.
struct BoxAnswer
{
    bool seen = false;
    QString title;
    QString text;
};

inline void answerBox(QMessageBox::StandardButton button, BoxAnswer *answer, std::function<void()> next = {})
{
    answerModal([button, answer, next](QWidget *modal) {
        if (next)
            next();
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            modal->close();
            return;
        }
        answer->seen = true;
        answer->title = box->windowTitle();
        answer->text = box->text();
        if (QAbstractButton *b = box->button(button))
            b->click();
        else
            box->close();
    });
}

// While it lives, presses OK on every message box that shows and keeps each
// one's "title|text", so that a test sees how many boxes came, not only the first.
class EveryBox
{
public:
    EveryBox()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); box && box->isVisible()) {
                m_boxes << box->windowTitle() + QLatin1Char('|') + box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        m_timer.start(10);
    }
    void stop() { m_timer.stop(); }
    const QStringList &boxes() const { return m_boxes; }

private:
    QTimer m_timer;
    QStringList m_boxes;
};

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
