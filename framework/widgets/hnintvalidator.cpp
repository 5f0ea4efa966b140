/*
 * Clamps a line edit's integer text to [minimum, maximum] each time onEdit() runs and writes the
 * result back through rewriteText. The constructor applies this to the initial text before
 * attachValidator is called.
 */
#include "framework/widgets/hnintvalidator.h"

#include "framework/widgets/hnvalidatortext.h"

#include <QLineEdit>

#include <algorithm>

class HNIntValidator::I
{
public:
    QLineEdit *edit = nullptr;
    int minimum = 0;
    int maximum = 0;
};

HNIntValidator::HNIntValidator(QLineEdit *edit, int minimum, int maximum)
    : QObject(edit)
    , d(std::make_unique<I>())
{
    d->edit = edit;
    d->minimum = minimum;
    d->maximum = maximum;
    onEdit();
    HN::Widgets::attachValidator(edit, this);
}

HNIntValidator::~HNIntValidator() = default;

void HNIntValidator::onEdit()
{
    // toInt gives 0 for text that is not a number or lies outside 32 bits.
    const int value = d->edit->text().toInt(nullptr, 10);
    // With the range [1, 10], "abc" reads as 0 and becomes "1", and "42" becomes "10". If minimum
    // exceeds maximum, the result is always maximum.
    const int clamped = std::min(std::max(value, d->minimum), d->maximum);
    HN::Widgets::rewriteText(d->edit, QString::number(clamped));
}
