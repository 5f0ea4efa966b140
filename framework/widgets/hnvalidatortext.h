#pragma once

#include <QString>

class QLineEdit;
class QObject;

namespace HN::Widgets {

// Sets a validator's normal form as the edit's text without losing a
// select-all or changing the edit's modified flag.
void rewriteText(QLineEdit *edit, const QString &text);

// Connects the edit's editingFinished() to the validator's onEdit() slot.
void attachValidator(QLineEdit *edit, QObject *validator);

} // namespace HN::Widgets
