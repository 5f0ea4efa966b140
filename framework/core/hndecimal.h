#pragma once

#include <QString>

#include <cmath>
#include <limits>
#include <type_traits>

// A fixed-point money amount: a whole number of 1/Scale units held in a signed
// integer. Sums and comparisons are exact integer operations; doubles appear
// only where an amount is scaled or handed out, and every double comes back
// through the one rounding rule of the double constructor.
//
// The system uses one instance, HNDecimal below.
template <typename T, T Scale>
class HNBasicDecimal
{
    static_assert(std::is_integral_v<T> && std::is_signed_v<T>, "HNBasicDecimal needs a signed integer");
    static_assert(Scale > 0, "HNBasicDecimal needs a positive scale");
    using U = std::make_unsigned_t<T>;

public:
    // Bits of toString's flags.
    enum Format {
        Grouped = 1,       // "," between groups of three digits of the whole part
        Accounting = 2,    // "(%1)" when negative, " %1 " otherwise
        DigitsOnly = 4,    // no sign and no accounting form
        BlankZero = 8,     // exactly 0 gives ""
        NoDecimals = 16    // cut (not round) the point and the decimals
    };

    // floor(log10(Scale)): the number of decimals written.
    static constexpr int Decimals = [] {
        int n = 0;
        for (T s = Scale; s >= 10; s /= 10)
            ++n;
        return n;
    }();

    constexpr HNBasicDecimal() = default;

    // Adds the offset before scaling: (x +- 0.005) * 100 and x * 100 +- 0.5
    // differ in the last bit for many inputs, and stored results follow the
    // first form. Out of range (NaN and infinities included) gives 0.
    explicit HNBasicDecimal(double x)
    {
        constexpr double half = 0.5 / static_cast<double>(Scale);
        constexpr double limit = static_cast<double>(U(1) << std::numeric_limits<T>::digits);
        const double scaled = (x > 0 ? x + half : x - half) * static_cast<double>(Scale);
        m_count = (scaled > -limit && scaled < limit) ? static_cast<T>(scaled) : T(0);
    }

    static constexpr HNBasicDecimal fromCount(T count)
    {
        HNBasicDecimal d;
        d.m_count = count;
        return d;
    }

    constexpr T count() const { return m_count; }
    double toDouble() const { return static_cast<double>(m_count) / static_cast<double>(Scale); }

    HNBasicDecimal operator*(double factor) const
    {
        return HNBasicDecimal((static_cast<double>(m_count) * factor) / static_cast<double>(Scale));
    }

    // Sums wrap around instead of overflowing: signed overflow is undefined,
    // and no amount the system produces comes near the limit.
    constexpr HNBasicDecimal operator+(HNBasicDecimal other) const
    {
        return fromCount(static_cast<T>(static_cast<U>(m_count) + static_cast<U>(other.m_count)));
    }
    constexpr HNBasicDecimal operator-(HNBasicDecimal other) const
    {
        return fromCount(static_cast<T>(static_cast<U>(m_count) - static_cast<U>(other.m_count)));
    }
    constexpr HNBasicDecimal &operator+=(HNBasicDecimal other)
    {
        *this = *this + other;
        return *this;
    }

    constexpr bool operator==(HNBasicDecimal other) const { return m_count == other.m_count; }
    constexpr bool operator!=(HNBasicDecimal other) const { return m_count != other.m_count; }
    constexpr bool operator<(HNBasicDecimal other) const { return m_count < other.m_count; }
    constexpr bool operator>(HNBasicDecimal other) const { return m_count > other.m_count; }
    constexpr bool operator<=(HNBasicDecimal other) const { return m_count <= other.m_count; }
    constexpr bool operator>=(HNBasicDecimal other) const { return m_count >= other.m_count; }

    QString toString(int flags = 0) const
    {
        if ((flags & BlankZero) && m_count == 0)
            return QString();

        // Unsigned negation, so that the most negative count has a magnitude too.
        const U magnitude = m_count < 0 ? U(0) - static_cast<U>(m_count) : static_cast<U>(m_count);
        QString digits = QString::number(static_cast<qulonglong>(magnitude));
        if (digits.size() < Decimals + 1)
            digits = QString(Decimals + 1 - digits.size(), QLatin1Char('0')) + digits;
        if (Decimals > 0)
            digits.insert(digits.size() - Decimals, QLatin1Char('.'));

        QString text;
        if (flags & Grouped) {
            const int tail = Decimals > 0 ? Decimals + 1 : 0;
            const int n = digits.size();
            text.reserve(n + n / 3);
            for (int j = 0; j < n; ++j) {
                const int whole = n - j - tail;
                if (j > 0 && whole >= 3 && whole % 3 == 0)
                    text += QLatin1Char(',');
                text += digits.at(j);
            }
        } else {
            text = digits;
        }

        if (!(flags & DigitsOnly)) {
            if (flags & Accounting)
                text = m_count < 0 ? QLatin1Char('(') + text + QLatin1Char(')')
                                   : QLatin1Char(' ') + text + QLatin1Char(' ');
            else if (m_count < 0)
                text.prepend(QLatin1Char('-'));
        }

        if ((flags & NoDecimals) && Decimals > 0) {
            const int point = text.lastIndexOf(QLatin1Char('.'));
            if (point >= 0)
                text.remove(point, Decimals + 1);
        }
        return text;
    }

private:
    T m_count = 0;
};

using HNDecimal = HNBasicDecimal<long long, 100>;
