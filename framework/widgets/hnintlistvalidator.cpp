#include "framework/widgets/hnintlistvalidator.h"

#include "framework/widgets/hnvalidatortext.h"

#include <QLineEdit>
#include <QList>
#include <QStringList>

class HNIntListValidator::I
{
public:
    QLineEdit *edit = nullptr;
    bool allowDuplicates = false;
    QString emptyText;
};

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
    QStringList parts;
    const QStringList split = d->edit->text().split(QLatin1Char(','), Qt::KeepEmptyParts);
    QList<qlonglong> values;
    for (const QString &part : split) {
        bool ok = false;
        const qlonglong value = part.toLongLong(&ok, 10);
        if (!ok || (!d->allowDuplicates && values.contains(value)))
            continue;
        values.append(value);
        parts.append(QString::number(value));
    }
    HN::Widgets::rewriteText(d->edit, parts.isEmpty() ? d->emptyText : parts.join(QStringLiteral(", ")));
}
