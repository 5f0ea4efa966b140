#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QLineEdit;
class QObject;

namespace HN::Widgets {

// Sets a validator's normal form as the edit's text without losing a
// select-all or changing the edit's modified flag.
void rewriteText(QLineEdit *edit, const QString &text);

// Connects the edit's editingFinished() to the validator's onEdit() slot.
void attachValidator(QLineEdit *edit, QObject *validator);

// The parts of a ","-separated list that parse accepts, each formatted, in
// order; a repeat of an earlier value is dropped unless duplicates are allowed.
template <typename T, typename Parse, typename Format>
QStringList listParts(const QString &text, bool allowDuplicates, Parse parse, Format format)
{
    QStringList parts;
    QList<T> values;
    for (const QString &part : text.split(QLatin1Char(','), Qt::KeepEmptyParts)) {
        bool ok = false;
        const T value = parse(part, &ok);
        if (!ok || (!allowDuplicates && values.contains(value)))
            continue;
        values.append(value);
        parts.append(format(value));
    }
    return parts;
}

} // namespace HN::Widgets
