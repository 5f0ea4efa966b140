#include "framework/widgets/hnmoneyvalidator.h"

#include "framework/core/hndecimal.h"
#include "framework/core/hnsystemtools.h"
#include "framework/widgets/hnvalidatortext.h"

#include <QLineEdit>

class HNMoneyValidator::I
{
public:
    QLineEdit *edit = nullptr;
    int formatFlags = 0;
};

HNMoneyValidator::HNMoneyValidator(QLineEdit *edit, int formatFlags)
    : QObject(edit)
    , d(std::make_unique<I>())
{
    d->edit = edit;
    d->formatFlags = formatFlags;
    onEdit();
    HN::Widgets::attachValidator(edit, this);
}

HNMoneyValidator::~HNMoneyValidator() = default;

void HNMoneyValidator::onEdit()
{
    QString text = d->edit->text();
    // Only one leading '=' is removed, so "==5" keeps one '='.
    if (text.startsWith(QLatin1Char('=')))
        text.remove(0, 1);
    // Commas are dropped wherever they appear, so "$1,234.50" becomes the text "1234.50".
    text.remove(QLatin1Char(','));
    text.remove(QLatin1Char('$'));

    // The accounting form writes a negative amount as "(1234.50)"; read it
    // back as negative, or every later edit of the field would zero it.
    const QString trimmed = text.trimmed();
    double value = 0;
    if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('(')) && trimmed.endsWith(QLatin1Char(')')))
        value = -HN::SystemTools::toDouble(trimmed.mid(1, trimmed.size() - 2));
    else
        value = HN::SystemTools::toDouble(text);

    HN::Widgets::rewriteText(d->edit, HNDecimal(value).toString(d->formatFlags));
}
