/*
 * Checks the line-edit validators against tables of typed text and the text each one leaves
 * behind. normalised() sets the text on a fresh QLineEdit and then attaches the validator, which
 * rewrites the text once. parseDate is checked on its own with a fixed today. The last two tests
 * check that later rewrites happen on editingFinished and keep the selection and the modified
 * flag.
 */
#include "framework/widgets/hndatevalidator.h"
#include "framework/widgets/hnfloatlistvalidator.h"
#include "framework/widgets/hnfloatvalidator.h"
#include "framework/widgets/hnintlistvalidator.h"
#include "framework/widgets/hnintvalidator.h"
#include "framework/widgets/hnmoneyvalidator.h"
#include "framework/widgets/hntimevalidator.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <limits>

// Each validator normalises the edit's text once when it is attached; these
// helpers attach one to a fresh edit holding the typed text and read the result.
template <typename V, typename... Args>
static QString normalised(const QString &typed, Args &&...args)
{
    QLineEdit edit;
    edit.setText(typed);
    // The edit is the validator's QObject parent and frees it; the text must be set first, because
    // attaching is what normalises it.
    new V(&edit, std::forward<Args>(args)...);
    return edit.text();
}

class tst_HNValidators : public QObject
{
    Q_OBJECT

private slots:
    void intValidator_data();
    void intValidator();
    void moneyValidator_data();
    void moneyValidator();
    void parseDate_data();
    void parseDate();
    void dateValidator_data();
    void dateValidator();
    void timeValidator_data();
    void timeValidator();
    void floatValidator_data();
    void floatValidator();
    void intListValidator_data();
    void intListValidator();
    void floatListValidator_data();
    void floatListValidator();
    void rewriteKeepsSelectionAndModified_data();
    void rewriteKeepsSelectionAndModified();
    void actsOnEditingFinished();
};

// Text that is not a whole number fitting in 32 bits becomes the minimum, not the nearer bound:
// 99999999999 gives 1. Numbers out of range go to the nearer bound, and when the minimum is above
// the maximum, the maximum wins.
void tst_HNValidators::intValidator_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not a number") << "abc" << 1 << 1000000000 << "1";
    QTest::newRow("below") << "-3" << 1 << 1000000000 << "1";
    QTest::newRow("beyond 32 bits") << "99999999999" << 1 << 1000000000 << "1";
    QTest::newRow("inside") << "42" << 1 << 1000000000 << "42";
    QTest::newRow("above") << "2000000000" << 1 << 1000000000 << "1000000000";
    QTest::newRow("empty") << "" << 0 << 100 << "0";
    QTest::newRow("fraction") << "2.5" << 0 << 100 << "0";
    QTest::newRow("grid size top") << "100" << 0 << 100 << "100";
    QTest::newRow("min above max") << "7" << 10 << 5 << "5";
}

void tst_HNValidators::intValidator()
{
    QFETCH(QString, typed);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QString, expected);
    QCOMPARE(normalised<HNIntValidator>(typed, minimum, maximum), expected);
}

// Formula signs, currency symbols and group separators are stripped and the amount is rounded to
// two places, so 1234.567 gives 1234.57 and -0.004 gives 0.00 with no minus sign.
void tst_HNValidators::moneyValidator_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("expected");
    QTest::newRow("formula and symbols") << "=$1,234.567" << 0 << "1234.57";
    QTest::newRow("below half a cent") << "-0.004" << 0 << "0.00";
    QTest::newRow("negative") << "-12.5" << 0 << "-12.50";
    QTest::newRow("not a number") << "abc" << 0 << "0.00";
    QTest::newRow("grouped") << "1234567.891" << 1 << "1,234,567.89";
    QTest::newRow("grouped read back") << "1,234,567.89" << 1 << "1,234,567.89";
    QTest::newRow("table form") << "1234567.891" << 17 << "1,234,567";
    QTest::newRow("accounting") << "-1234.5" << 3 << "(1,234.50)";
    // The accounting form of a negative amount reads back as negative.
    QTest::newRow("accounting read back") << "(1,234.50)" << 3 << "(1,234.50)";
    QTest::newRow("blank zero") << "0" << 8 << "";
}

void tst_HNValidators::moneyValidator()
{
    QFETCH(QString, typed);
    QFETCH(int, flags);
    QFETCH(QString, expected);
    QCOMPARE(normalised<HNMoneyValidator>(typed, flags), expected);
}

// A date without a year takes the year that keeps it near today: January seen in November is next
// year, December in February is last year, and December in June is this year. Two-digit years 00
// to 49 fall in the 2000s and 50 in the 1900s; 29 February without a year is invalid unless
// today's year is a leap year.
void tst_HNValidators::parseDate_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("expected");
    const QDate november(2026, 11, 15);
    const QDate february(2026, 2, 10);
    const QDate june(2026, 6, 1);
    QTest::newRow("Jan after Nov is next year") << "1/5" << november << QDate(2027, 1, 5);
    QTest::newRow("same year, dashes") << "11-30" << november << QDate(2026, 11, 30);
    QTest::newRow("Dec before Feb is last year") << "12/24" << february << QDate(2025, 12, 24);
    QTest::newRow("mid-year stays") << "12/24" << june << QDate(2026, 12, 24);
    QTest::newRow("two-digit 49") << "3/4/49" << november << QDate(2049, 3, 4);
    QTest::newRow("two-digit 50") << "3/4/50" << november << QDate(1950, 3, 4);
    QTest::newRow("two-digit 00") << "3/4/00" << november << QDate(2000, 3, 4);
    QTest::newRow("one-digit year") << "3/4/7" << november << QDate(2007, 3, 4);
    QTest::newRow("four-digit year") << "3/4/1987" << november << QDate(1987, 3, 4);
    QTest::newRow("month name") << "5 Jan 2024" << november << QDate(2024, 1, 5);
    QTest::newRow("month name, two-digit day") << "05 Jan 2024" << november << QDate(2024, 1, 5);
    QTest::newRow("iso") << "2024-01-05" << november << QDate(2024, 1, 5);
    QTest::newRow("iso slashes") << "2024/01/05" << november << QDate(2024, 1, 5);
    QTest::newRow("leap day in a leap year") << "2/29" << QDate(2028, 5, 1) << QDate(2028, 2, 29);
    QTest::newRow("leap day otherwise") << "2/29" << june << QDate();
    QTest::newRow("no month 13") << "13/1" << june << QDate();
    QTest::newRow("junk") << "soon" << june << QDate();
    QTest::newRow("empty") << "" << june << QDate();
}

void tst_HNValidators::parseDate()
{
    QFETCH(QString, typed);
    QFETCH(QDate, today);
    QFETCH(QDate, expected);
    QCOMPARE(HNDateValidator::parseDate(typed, today), expected);
}

// The date is read and then written in format; unreadable text becomes "none" when showNone is
// set, and empty otherwise.
void tst_HNValidators::dateValidator_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("showNone");
    QTest::addColumn<QString>("expected");
    QTest::newRow("to iso") << "5 Jan 2024" << "yyyy-MM-dd" << false << "2024-01-05";
    QTest::newRow("to names") << "3/4/49" << "d MMM yyyy" << false << "4 Mar 2049";
    QTest::newRow("none") << "soon" << "yyyy-MM-dd" << true << "none";
    QTest::newRow("empty") << "soon" << "yyyy-MM-dd" << false << "";
    // A format none of the typed forms reads still reads its own text back.
    QTest::newRow("own form back") << "24.12.2025" << "dd.MM.yyyy" << false << "24.12.2025";
}

void tst_HNValidators::dateValidator()
{
    QFETCH(QString, typed);
    QFETCH(QString, format);
    QFETCH(bool, showNone);
    QFETCH(QString, expected);
    QCOMPARE(normalised<HNDateValidator>(typed, format, showNone), expected);
}

// Times are padded and written in format; an hour out of range or unreadable text leaves the
// placeholder given as the third argument, here "--".
void tst_HNValidators::timeValidator_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("short") << "9:5" << "HH:mm" << "09:05";
    QTest::newRow("padded") << "09:05" << "HH:mm" << "09:05";
    QTest::newRow("to seconds") << "23:59" << "HH:mm:ss" << "23:59:00";
    QTest::newRow("own form back") << "23:59:00" << "HH:mm:ss" << "23:59:00";
    QTest::newRow("no hour 25") << "25:00" << "HH:mm" << "--";
    QTest::newRow("junk") << "noon" << "HH:mm" << "--";
}

void tst_HNValidators::timeValidator()
{
    QFETCH(QString, typed);
    QFETCH(QString, format);
    QFETCH(QString, expected);
    QCOMPARE(normalised<HNTimeValidator>(typed, format, QStringLiteral("--")), expected);
}

void tst_HNValidators::floatValidator_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("precision");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no bounds") << "-1e6" << 6 << 0.0 << 0.0 << "" << "" << "-1e+06";
    QTest::newRow("raised to minimum") << "0.5" << 6 << 1.0 << 0.0 << "" << "" << "1";
    QTest::newRow("lowered to maximum") << "7.25" << 6 << 0.0 << 5.0 << "" << "" << "5";
    QTest::newRow("precision") << "3.14159" << 3 << 0.0 << 0.0 << "" << "" << "3.14";
    QTest::newRow("not a number") << "x" << 6 << 0.0 << 0.0 << "" << "" << "0";
    QTest::newRow("decimal comma") << "2,5" << 6 << 0.0 << 0.0 << "" << "" << "0";
    QTest::newRow("prefix and suffix") << " 2.5 " << 6 << 0.0 << 0.0 << "x" << "%" << "x2.5%";
    // What the validator wrote must read back, not become 0.
    QTest::newRow("own form back") << "x2.5%" << 6 << 0.0 << 0.0 << "x" << "%" << "x2.5%";
}

void tst_HNValidators::floatValidator()
{
    QFETCH(QString, typed);
    QFETCH(int, precision);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(QString, expected);
    QCOMPARE(normalised<HNFloatValidator>(typed, precision, minimum, maximum, prefix, suffix), expected);
}

// Entries are split at commas and trimmed. Blanks, non-integers and values outside 64 bits are
// dropped, and so are repeats unless allowed; the rest are joined with ", ". With nothing left,
// the edit shows the placeholder "(none)".
void tst_HNValidators::intListValidator_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("allowDuplicates");
    QTest::addColumn<QString>("expected");
    QTest::newRow("drops repeats and junk") << "3, 1,3,,x,2" << false << "3, 1, 2";
    QTest::newRow("keeps repeats") << "3, 1,3,,x,2" << true << "3, 1, 3, 2";
    QTest::newRow("64 bits") << "9223372036854775807,-9223372036854775808" << false
                             << "9223372036854775807, -9223372036854775808";
    QTest::newRow("beyond 64 bits") << "9223372036854775808" << false << "(none)";
    QTest::newRow("empty") << "" << false << "(none)";
    QTest::newRow("fraction") << "1.5" << false << "(none)";
}

void tst_HNValidators::intListValidator()
{
    QFETCH(QString, typed);
    QFETCH(bool, allowDuplicates);
    QFETCH(QString, expected);
    QCOMPARE(normalised<HNIntListValidator>(typed, allowDuplicates, QStringLiteral("(none)")), expected);
}

// The list rules are the same, but values compare as numbers, so 2.0 repeats 2. Values are written
// with up to six significant digits and joined with a bare comma, and the empty placeholder leaves
// the edit empty.
void tst_HNValidators::floatListValidator_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("allowDuplicates");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blanks and zeros") << "1.50, 2" << false << "1.5,2";
    QTest::newRow("drops repeats") << "2,2.0,x,,3" << false << "2,3";
    QTest::newRow("keeps repeats") << "2,2.0,3" << true << "2,2,3";
    QTest::newRow("six digits") << "3.14159265" << false << "3.14159";
    QTest::newRow("empty") << " , " << false << "";
}

void tst_HNValidators::floatListValidator()
{
    QFETCH(QString, typed);
    QFETCH(bool, allowDuplicates);
    QFETCH(QString, expected);
    QCOMPARE(normalised<HNFloatListValidator>(typed, allowDuplicates, QString()), expected);
}

void tst_HNValidators::rewriteKeepsSelectionAndModified_data()
{
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<bool>("modified");
    QTest::newRow("selected, modified") << true << true;
    QTest::newRow("selected, unmodified") << true << false;
    QTest::newRow("unselected, modified") << false << true;
    QTest::newRow("unselected, unmodified") << false << false;
}

void tst_HNValidators::rewriteKeepsSelectionAndModified()
{
    QFETCH(bool, selectAll);
    QFETCH(bool, modified);
    QLineEdit edit;
    // Both validators rewrite the same edit on editingFinished, and the clamp to 100 is what
    // remains.
    new HNIntValidator(&edit, 0, 100);
    new HNIntListValidator(&edit);
    edit.setText(QStringLiteral("250"));
    if (selectAll)
        edit.selectAll();
    edit.setModified(modified);
    // The signal is emitted directly, so the rewrite sees exactly the selection and modified flag
    // set above.
    emit edit.editingFinished();
    QCOMPARE(edit.text(), QStringLiteral("100"));
    QCOMPARE(edit.isModified(), modified);
    // After the rewrite the modified flag is as it was set, and a full selection covers the new
    // text.
    QCOMPARE(edit.selectedText(), selectAll ? QStringLiteral("100") : QString());
}

void tst_HNValidators::actsOnEditingFinished()
{
    QLineEdit edit;
    edit.setText(QStringLiteral("5"));
    auto *validator = new HNIntValidator(&edit, 1, 10);
    QCOMPARE(validator->parent(), &edit);
    edit.setText(QStringLiteral("50"));
    QCOMPARE(edit.text(), QStringLiteral("50")); // nothing before editing finishes
    // Return makes the edit emit editingFinished, and only then is 50 clamped to the maximum of
    // 10.
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(edit.text(), QStringLiteral("10"));
}

QTEST_MAIN(tst_HNValidators)
#include "tst_hnvalidators.moc"
