/*
 * Rewrites a line edit's text into a cleaned integer list each time onEdit() runs. listParts reads
 * each part with toLongLong in base 10 and formats each value back with QString::number.
 * rewriteText then puts the parts, joined by ", ", or emptyText when no part is left, into the
 * edit. The constructor cleans the initial text before attachValidator is called.
 */
#include "framework/widgets/hnintlistvalidator.h"

#include "framework/widgets/hnvalidatortext.h"

#include <QLineEdit>

class HNIntListValidator::I
{
public:
    QLineEdit *edit = nullptr;
    bool allowDuplicates = false;
    QString emptyText;
};

// The validator's parent is the edit, so it is deleted together with the edit.
HNIntListValidator::HNIntListValidator(QLineEdit *edit, bool allowDuplicates, const QString &emptyText)
    : QObject(edit)
    , d(std::make_unique<I>())
{
    d->edit = edit;
    d->allowDuplicates = allowDuplicates;
    d->emptyText = emptyText;
    onEdit();
    HN::Widgets::attachValidator(edit, this);
}

HNIntListValidator::~HNIntListValidator() = default;

void HNIntListValidator::onEdit()
{
    const QStringList parts = HN::Widgets::listParts<qlonglong>(
        d->edit->text(), d->allowDuplicates,
        [](const QString &part, bool *ok) { return part.toLongLong(ok, 10); },
        [](qlonglong value) { return QString::number(value); });
    HN::Widgets::rewriteText(d->edit, parts.isEmpty() ? d->emptyText : parts.join(QStringLiteral(", ")));
}
