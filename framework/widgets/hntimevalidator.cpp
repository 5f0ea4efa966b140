#include "framework/widgets/hntimevalidator.h"

#include "framework/widgets/hnvalidatortext.h"

#include <QLineEdit>
#include <QTime>

class HNTimeValidator::I
{
public:
    QLineEdit *edit = nullptr;
    QString format;
    QString invalidText;
};

HNTimeValidator::HNTimeValidator(QLineEdit *edit, const QString &format, const QString &invalidText)
    : QObject(edit)
    , d(std::make_unique<I>())
{
    d->edit = edit;
    d->format = format;
    d->invalidText = invalidText;
    onEdit();
    HN::Widgets::attachValidator(edit, this);
}

HNTimeValidator::~HNTimeValidator() = default;

void HNTimeValidator::onEdit()
{
    const QString text = d->edit->text();
    QTime time = QTime::fromString(text, QStringLiteral("H:m"));
    // The field's own normal form must read back (seconds, AM/PM), or leaving
    // the field again would replace the time with invalidText.
    if (!time.isValid())
        time = QTime::fromString(text, d->format);
    HN::Widgets::rewriteText(d->edit, time.isValid() ? time.toString(d->format) : d->invalidText);
}
