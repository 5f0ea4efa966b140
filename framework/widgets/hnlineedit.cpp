/*
 * Adds completer behaviour to QLineEdit. onChanged() runs on every text change. When inline
 * completion is on and the text isn't already an exact entry, it shortens the text left of the
 * cursor until the completer has a match, then writes that completion in. showList() opens the
 * completer popup and highlights the row equal to the current text; focus, a double-click or Down
 * open the list when it is closed. A key that arrives while the edit is hidden is stored and
 * replayed by setVisible(true).
 */
#include "framework/widgets/hnlineedit.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>

class HNLineEdit::I
{
public:
    bool inlineCompletion = false;
    // This flag guards against re-entry: setText() inside onChanged() emits textChanged again.
    bool completing = false;
    bool popupOnFocus = false;
    bool popupOnDoubleClick = true;
    // Holds at most one key. Further keys that arrive while the edit is hidden go to QLineEdit as
    // usual.
    std::unique_ptr<QKeyEvent> pendingKey;
};

HNLineEdit::HNLineEdit(QWidget *parent)
    : QLineEdit(parent)
    , d(std::make_unique<I>())
{
    connect(this, SIGNAL(textChanged(QString)), this, SLOT(onChanged(QString)));
}

HNLineEdit::~HNLineEdit() = default;

bool HNLineEdit::inlineCompletion() const
{
    return d->inlineCompletion;
}

void HNLineEdit::setInlineCompletion(bool on)
{
    d->inlineCompletion = on;
}

bool HNLineEdit::popupOnFocus() const
{
    return d->popupOnFocus;
}

void HNLineEdit::setPopupOnFocus(bool on)
{
    d->popupOnFocus = on;
}

bool HNLineEdit::popupOnDoubleClick() const
{
    return d->popupOnDoubleClick;
}

void HNLineEdit::setPopupOnDoubleClick(bool on)
{
    d->popupOnDoubleClick = on;
}

int HNLineEdit::findCompletion(const QString &text) const
{
    const QCompleter *c = completer();
    const QAbstractItemModel *model = c ? c->model() : nullptr;
    if (!model)
        return -1;
    const int rows = model->rowCount();
    // A linear scan over column 0 of the completer's model that compares display text exactly,
    // including case.
    for (int row = 0; row < rows; ++row) {
        if (model->index(row, 0).data(Qt::DisplayRole).toString() == text)
            return row;
    }
    return -1;
}

void HNLineEdit::selectRow(int row)
{
    QCompleter *c = completer();
    if (!c)
        return;
    QAbstractItemView *popup = c->popup();
    if (popup->model() && popup->selectionModel())
        popup->selectionModel()->setCurrentIndex(popup->model()->index(row, 0), QItemSelectionModel::Select);
    // The completer's current row is set as well as the popup's highlighted row.
    c->setCurrentRow(row);
}

void HNLineEdit::onChanged(const QString &text)
{
    QCompleter *c = completer();
    // An exact match returns early, so an entry that was chosen or typed in full is left as it is.
    if (!c || d->completing || !d->inlineCompletion || findCompletion(text) != -1)
        return;
    d->completing = true;
    // For example, "Smx" with no entry starting so is shortened to "Sm". If "Smith" exists, the
    // text becomes "Smith" with the cursor after "Sm".
    QString prefix = text.left(cursorPosition());
    bool found = false;
    // Shorten the typed prefix until the completer knows a completion; the
    // empty prefix is the last try.
    while (true) {
        c->setCompletionPrefix(prefix);
        if (c->completionCount() > 0) {
            found = true;
            break;
        }
        if (prefix.isEmpty())
            break;
        prefix.chop(1);
    }
    if (found) {
        // The whole text is replaced by the completion, which drops anything typed after the
        // cursor.
        setText(c->currentCompletion());
        setCursorPosition(prefix.size());
    }
    d->completing = false;
}

void HNLineEdit::showList()
{
    // Needs a completer to be set; all three callers test completer() first.
    completer()->complete(QRect());
    selectRow(findCompletion(text()));
}

void HNLineEdit::focusInEvent(QFocusEvent *event)
{
    if (completer() && d->popupOnFocus && !completer()->popup()->isVisible())
        showList();
    QLineEdit::focusInEvent(event);
}

void HNLineEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (completer() && d->popupOnDoubleClick && !completer()->popup()->isVisible())
        showList();
    QLineEdit::mouseDoubleClickEvent(event);
}

void HNLineEdit::keyPressEvent(QKeyEvent *event)
{
    if (!isVisible() && !d->pendingKey) {
        // The event belongs to its sender, so a copy is kept for setVisible() to replay.
        d->pendingKey = std::make_unique<QKeyEvent>(event->type(), event->key(), event->modifiers(), event->text(),
                                                    false, 1);
        event->accept();
        return;
    }
    // Down with the popup closed opens the list instead of reaching QLineEdit. With the popup
    // open, Down goes to the base class.
    if (event->key() == Qt::Key_Down && completer() && !completer()->popup()->isVisible()) {
        showList();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void HNLineEdit::setVisible(bool visible)
{
    QLineEdit::setVisible(visible);
    if (visible && d->pendingKey) {
        // Taken out first: the replayed key must not find itself still pending.
        const std::unique_ptr<QKeyEvent> key = std::move(d->pendingKey);
        setFocus(Qt::OtherFocusReason);
        QCoreApplication::sendEvent(this, key.get());
    }
}
