#include "framework/widgets/hndatevalidator.h"

#include "framework/widgets/hnvalidatortext.h"

#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>

class HNDateValidator::I
{
public:
    QLineEdit *edit = nullptr;
    QString format;
    bool showNone = false;
};

HNDateValidator::HNDateValidator(QLineEdit *edit, const QString &format, bool showNone)
    : QObject(edit)
    , d(std::make_unique<I>())
{
    d->edit = edit;
    d->format = format;
    d->showNone = showNone;
    onEdit();
    HN::Widgets::attachValidator(edit, this);
}

HNDateValidator::~HNDateValidator() = default;

namespace {

// Two-digit years read as 1900 to 1999: the base year that Qt 6.4's
// QDate::fromString always uses.
QDate readDate(const QString &text, const QString &format)
{
    return QDate::fromString(text, format);
}

// Qt 6.4 reads "yyyy" only as four digits, where later versions also take
// fewer ("3/4/7" is the year 7): pad a short last part to four digits.
QDate readDateShortYear(const QString &text)
{
    static const QRegularExpression shortYear(QStringLiteral("^(.*/)(\\d{1,3})$"));
    const QRegularExpressionMatch m = shortYear.match(text);
    if (!m.hasMatch())
        return readDate(text, QStringLiteral("M/d/yyyy"));
    return readDate(m.captured(1) + m.captured(2).rightJustified(4, QLatin1Char('0')), QStringLiteral("M/d/yyyy"));
}

} // namespace

QDate HNDateValidator::parseDate(const QString &text, const QDate &today)
{
    QString replaced = text;
    replaced.replace(QLatin1Char('-'), QLatin1Char('/'));

    // Month and day alone: this year, or the neighbouring one when the date
    // lies across the turn of the year from today.
    QDate date = readDate(replaced, QStringLiteral("M/d"));
    if (date.isValid()) {
        int year = today.year();
        if (today.month() <= 3 && date.month() >= 10)
            --year;
        else if (today.month() >= 10 && date.month() <= 3)
            ++year;
        date = QDate(year, date.month(), date.day());
    }

    if (!date.isValid()) {
        date = readDate(replaced, QStringLiteral("M/d/yy"));
        if (date.isValid()) {
            if (date.year() < 1950)
                date = date.addYears(100);
            return date;
        }
    }
    if (!date.isValid()) {
        date = readDateShortYear(replaced);
        if (date.isValid() && date.year() < 10)
            date = date.addYears(2000);
    }
    if (!date.isValid()) {
        QString withYear = text + QLatin1Char('/') + QString::number(today.year());
        withYear.replace(QLatin1Char('-'), QLatin1Char('/'));
        date = readDate(withYear, QStringLiteral("M/d/yyyy"));
    }
    if (!date.isValid())
        date = readDate(text, QStringLiteral("d MMM yyyy"));
    if (!date.isValid())
        date = readDate(text, QStringLiteral("dd MMM yyyy"));
    if (!date.isValid())
        date = readDate(replaced, QStringLiteral("yyyy/MM/dd"));
    if (!date.isValid())
        date = readDate(text, QLocale().dateFormat(QLocale::ShortFormat));
    if (!date.isValid())
        date = readDate(text, QLocale().dateFormat(QLocale::LongFormat));
    return date;
}

void HNDateValidator::onEdit()
{
    const QString text = d->edit->text();
    QDate date = parseDate(text);
    // The field's own normal form must read back, or leaving the field again
    // would blank a date written in a format that none of the forms above reads.
    if (!date.isValid())
        date = readDate(text, d->format);
    QString result;
    if (date.isValid())
        result = date.toString(d->format);
    else if (d->showNone)
        result = QStringLiteral("none");
    HN::Widgets::rewriteText(d->edit, result);
}
