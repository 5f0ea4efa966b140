#pragma once

#include <QDate>
#include <QObject>

#include <memory>

class QLineEdit;

// Keeps a line edit's text a date in format: the text is read in the forms
// of parseDate; text that is no date becomes "none" (showNone) or empty.
class HNDateValidator : public QObject
{
    Q_OBJECT

public:
    HNDateValidator(QLineEdit *edit, const QString &format, bool showNone = false);
    ~HNDateValidator() override;

    // The first of the accepted forms that gives a valid date, else an invalid
    // date. Month and day alone take the year nearest to today.
    static QDate parseDate(const QString &text, const QDate &today = QDate::currentDate());

public slots:
    void onEdit();

private:
    class I;
    std::unique_ptr<I> d;
};
