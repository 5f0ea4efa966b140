#include "framework/widgets/hnfloatlistvalidator.h"

#include "framework/widgets/hnvalidatortext.h"

#include <QLineEdit>

class HNFloatListValidator::I
{
public:
    QLineEdit *edit = nullptr;
    bool allowDuplicates = false;
    QString emptyText;
};

HNFloatListValidator::HNFloatListValidator(QLineEdit *edit, bool allowDuplicates, const QString &emptyText)
    : QObject(edit)
    , d(std::make_unique<I>())
{
    d->edit = edit;
    d->allowDuplicates = allowDuplicates;
    d->emptyText = emptyText;
    // Normalises the initial text before the validator is attached.
    onEdit();
    HN::Widgets::attachValidator(edit, this);
}

HNFloatListValidator::~HNFloatListValidator() = default;

void HNFloatListValidator::onEdit()
{
    const QStringList parts = HN::Widgets::listParts<double>(
        d->edit->text(), d->allowDuplicates,
        [](const QString &part, bool *ok) { return part.toDouble(ok); },
        [](double value) { return QString::number(value, 'g', 6); });
    HN::Widgets::rewriteText(d->edit, parts.isEmpty() ? d->emptyText : parts.join(QLatin1Char(',')));
}
