/*
 * Normalises a line edit's text to prefix, number and suffix each time onEdit runs. It strips the
 * validator's own prefix and suffix, reads the rest with the project's number parser, clamps the
 * value to any non-zero bounds and writes the result back through the shared rewrite helper.
 */
#include "framework/widgets/hnfloatvalidator.h"

#include "framework/core/hnsystemtools.h"
#include "framework/widgets/hnvalidatortext.h"

#include <QLineEdit>

#include <algorithm>

class HNFloatValidator::I
{
public:
    QLineEdit *edit = nullptr;
    int precision = 6;
    double minimum = 0;
    double maximum = 0;
    QString prefix;
    QString suffix;
};

HNFloatValidator::HNFloatValidator(QLineEdit *edit, int precision, double minimum, double maximum,
                                   const QString &prefix, const QString &suffix)
    : QObject(edit)
    , d(std::make_unique<I>())
{
    d->edit = edit;
    d->precision = precision;
    d->minimum = minimum;
    d->maximum = maximum;
    d->prefix = prefix;
    d->suffix = suffix;
    onEdit();
    HN::Widgets::attachValidator(edit, this);
}

HNFloatValidator::~HNFloatValidator() = default;

void HNFloatValidator::onEdit()
{
    // The prefix and suffix that this validator wrote are not part of the
    // number: read with them, every later edit of the field would give 0.
    QString text = d->edit->text().trimmed();
    if (!d->prefix.isEmpty() && text.startsWith(d->prefix))
        text.remove(0, d->prefix.size());
    if (!d->suffix.isEmpty() && text.endsWith(d->suffix))
        text.chop(d->suffix.size());

    double value = HN::SystemTools::toDouble(text);
    // For example, with minimum 1 and maximum 10, 12 becomes 10 and 0.5 becomes 1; a minimum of 0
    // leaves negative values unclamped.
    if (d->minimum != 0)
        value = std::max(value, d->minimum);
    if (d->maximum != 0)
        value = std::min(value, d->maximum);
    // For example, prefix "$" with precision 3 turns 3.14159 into "$3.14".
    HN::Widgets::rewriteText(d->edit, QStringLiteral("%0%1%2").arg(d->prefix, QString::number(value, 'g', d->precision), d->suffix));
}
