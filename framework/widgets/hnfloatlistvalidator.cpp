#include "framework/widgets/hnfloatlistvalidator.h"

#include "framework/widgets/hnvalidatortext.h"

#include <QLineEdit>
#include <QList>
#include <QStringList>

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
    onEdit();
    HN::Widgets::attachValidator(edit, this);
}

HNFloatListValidator::~HNFloatListValidator() = default;

void HNFloatListValidator::onEdit()
{
    QStringList parts;
    const QStringList split = d->edit->text().split(QLatin1Char(','), Qt::KeepEmptyParts);
    QList<double> values;
    for (const QString &part : split) {
        bool ok = false;
        const double value = part.toDouble(&ok);
        if (!ok || (!d->allowDuplicates && values.contains(value)))
            continue;
        values.append(value);
        parts.append(QString::number(value, 'g', 6));
    }
    HN::Widgets::rewriteText(d->edit, parts.isEmpty() ? d->emptyText : parts.join(QLatin1Char(',')));
}
