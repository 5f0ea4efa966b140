/*
 * Reads the edit's select-all and modified state before setText() and restores both afterwards.
 */
#include "framework/widgets/hnvalidatortext.h"

#include <QLineEdit>

namespace HN::Widgets {

void rewriteText(QLineEdit *edit, const QString &text)
{
    const bool allSelected = edit->text() == edit->selectedText();
    const bool modified = edit->isModified();
    edit->setText(text);
    if (allSelected)
        edit->selectAll();
    edit->setModified(modified);
}

void attachValidator(QLineEdit *edit, QObject *validator)
{
    // The string-based connect needs the validator to declare an onEdit() slot.
    QObject::connect(edit, SIGNAL(editingFinished()), validator, SLOT(onEdit()));
}

} // namespace HN::Widgets
