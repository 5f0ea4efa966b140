/*
 * Tests HNDecimal, a signed count of hundredths. The tests cover how a double is rounded into a
 * count, how counts are formatted under each flag combination, the arithmetic operators, and that
 * sums wrap instead of overflowing. One data table feeds convertAndFormat, which checks both the
 * stored count and the text for each row.
 */
#include "framework/core/hndecimal.h"

#include <QTest>

#include <cmath>
#include <limits>

// Lets HNDecimal values sit in a QTest data column.
Q_DECLARE_METATYPE(HNDecimal)

class TestDecimal : public QObject
{
    Q_OBJECT

private slots:
    // One table for the rounding rule and the formatter: a row starts either
    // from a double amount or from a raw count.
    void convertAndFormat_data()
    {
        QTest::addColumn<HNDecimal>("value");
        QTest::addColumn<qlonglong>("count");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("text");

        const double inf = std::numeric_limits<double>::infinity();
        // Rows built from a double check the conversion as well; rows built from a count skip it
        // and test only the formatter.
        auto fromDouble = [](const char *name, double x, qlonglong count, int flags, const char *text) {
            QTest::newRow(name) << HNDecimal(x) << count << flags << QString::fromLatin1(text);
        };
        auto fromCount = [](const char *name, qlonglong count, int flags, const char *text) {
            QTest::newRow(name) << HNDecimal::fromCount(count) << count << flags << QString::fromLatin1(text);
        };

        fromDouble("19.99", 19.99, 1999, 0, "19.99");
        // Halves round away from zero: 0.125 gives 13 and -0.005 gives -1. The 1.005 row stays at
        // 100 because that double lies just below the half.
        fromDouble("0.125", 0.125, 13, 0, "0.13");
        fromDouble("2.675", 2.675, 268, 0, "2.68");
        fromDouble("1.005 stays below", 1.005, 100, 0, "1.00");
        fromDouble("0.004", 0.004, 0, 0, "0.00");
        fromDouble("-0.004", -0.004, 0, 0, "0.00");
        fromDouble("0.005", 0.005, 1, 0, "0.01");
        fromDouble("-0.005", -0.005, -1, 0, "-0.01");
        fromDouble("zero", 0.0, 0, 0, "0.00");
        // Amounts outside the range, NaN and both infinities all give a count of 0, while 9.2e16
        // still fits as 9200000000000000000 hundredths.
        fromDouble("1e17 out of range", 1e17, 0, 0, "0.00");
        fromDouble("-1e17 out of range", -1e17, 0, 0, "0.00");
        fromDouble("NaN", std::nan(""), 0, 0, "0.00");
        fromDouble("+inf", inf, 0, 0, "0.00");
        fromDouble("-inf", -inf, 0, 0, "0.00");
        fromDouble("largest in range", 9.2e16, 9200000000000000000LL, 0, "92000000000000000.00");

        fromCount("5", 5, 0, "0.05");
        fromCount("-123450", -123450, 0, "-1234.50");
        fromCount("-1", -1, 0, "-0.01");
        // Flag 1 groups thousands with commas, flag 2 puts negatives in parentheses and pads
        // positives with a space on each side, and 3 combines both.
        fromCount("grouped 123456789", 123456789, 1, "1,234,567.89");
        fromCount("grouped 100000", 100000, 1, "1,000.00");
        fromCount("grouped 99999", 99999, 1, "999.99");
        fromCount("grouped 12345678", 12345678, 1, "123,456.78");
        fromCount("grouped negative", -123456789, 1, "-1,234,567.89");
        // Flag 16 drops the cents without rounding: 123 shows as 1, and -50 shows as -0, keeping
        // its sign.
        fromCount("17: 123456789", 123456789, 17, "1,234,567");
        fromCount("17: 123", 123, 17, "1");
        fromCount("17: -50", -50, 17, "-0");
        fromCount("accounting negative", -123456789, 2, "(1234567.89)");
        fromCount("accounting positive", 123456789, 2, " 1234567.89 ");
        fromCount("accounting zero", 0, 2, " 0.00 ");
        fromCount("3", -123456789, 3, "(1,234,567.89)");
        fromCount("18", -123456789, 18, "(1234567)");
        fromCount("18 positive", 123456789, 18, " 1234567 ");
        // Flag 4 prints digits only, with no sign, and it wins over the accounting bit when both
        // are set in 6.
        fromCount("digits only", -123456789, 4, "1234567.89");
        fromCount("digits only beats accounting", -123456789, 6, "1234567.89");
        // Flag 8 blanks an exact zero whatever other bits are set, but -1 is not zero and still
        // prints.
        fromCount("blank zero", 0, 8, "");
        fromCount("blank zero with other bits", 0, 31, "");
        fromCount("blank zero keeps -1", -1, 8, "-0.01");
        // The most negative count still formats with its full digits and its sign.
        fromCount("most negative", std::numeric_limits<qlonglong>::min(), 0, "-92233720368547758.08");
    }

    void convertAndFormat()
    {
        QFETCH(HNDecimal, value);
        QFETCH(qlonglong, count);
        QFETCH(int, flags);
        QFETCH(QString, text);
        QCOMPARE(value.count(), count);
        QCOMPARE(value.toString(flags), text);
    }

    void arithmetic()
    {
        const HNDecimal a = HNDecimal::fromCount(1000);
        // Multiplying by a double rounds the product half away from zero: 1000 × 0.333 gives 333,
        // and ±1 × 1.5 gives ±2.
        QCOMPARE((a * 0.333).count(), 333LL);
        QCOMPARE((HNDecimal::fromCount(1) * 1.5).count(), 2LL);
        QCOMPARE((HNDecimal::fromCount(-1) * 1.5).count(), -2LL);
        QCOMPARE(HNDecimal::fromCount(1999).toDouble(), 19.99);

        HNDecimal sum = HNDecimal::fromCount(250);
        sum += HNDecimal::fromCount(-750);
        QCOMPARE(sum.count(), -500LL);
        QCOMPARE((sum - a).count(), -1500LL);
        QVERIFY(sum < a && a > sum && sum <= sum && a >= a && sum != a && sum == HNDecimal::fromCount(-500));
        QCOMPARE(HNDecimal().count(), 0LL);
    }

    // Sums past the limit are defined (they wrap); the sanitiser build
    // catches a signed overflow here.
    void sumsNeverOverflowSigned()
    {
        const HNDecimal max = HNDecimal::fromCount(std::numeric_limits<qlonglong>::max());
        const HNDecimal min = HNDecimal::fromCount(std::numeric_limits<qlonglong>::min());
        const HNDecimal one = HNDecimal::fromCount(1);
        // Counts wrap in two's complement: max + 1 is min, min - 1 is max, and max + max is -2.
        QCOMPARE((max + one).count(), std::numeric_limits<qlonglong>::min());
        QCOMPARE((min - one).count(), std::numeric_limits<qlonglong>::max());
        HNDecimal acc = max;
        acc += max;
        QCOMPARE(acc.count(), -2LL);
        QCOMPARE((max + min).count(), -1LL);
    }
};

QTEST_GUILESS_MAIN(TestDecimal)
#include "tst_decimal.moc"
