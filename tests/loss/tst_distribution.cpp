/*
 * Checks the random distributions: seed handling, per-object independent streams, sample moments,
 * goodness of fit, the normal sampler's pairing of variates, and behaviour on out-of-range
 * parameters. The helpers in the anonymous namespace give each kind's reference mean, variance,
 * CDF or PMF. The moments and goodness-of-fit tests share one data table and compare those
 * references with many draws made from a fixed seed. Each distribution is built through make(), so
 * a kind string in a data row must be one that make() recognises.
 */
#include "framework/core/hnexception.h"
#include "loss/distribution.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <math.h>

using namespace ZR;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Maps a kind name to a distribution; exponential and poisson take only a, so b is ignored for
// them. Unknown kinds give nullptr, and callers dereference the result without checking.
std::unique_ptr<Distribution> make(const QString &kind, double seed, double a, double b)
{
    if (kind == QLatin1String("uniform"))
        return std::make_unique<UniformDistribution>(seed, a, b);
    if (kind == QLatin1String("pareto"))
        return std::make_unique<ParetoDistribution>(seed, a, b);
    if (kind == QLatin1String("normal"))
        return std::make_unique<NormalDistribution>(seed, a, b);
    if (kind == QLatin1String("exponential"))
        return std::make_unique<ExponentialDistribution>(seed, a);
    if (kind == QLatin1String("poisson"))
        return std::make_unique<PoissonDistribution>(seed, a);
    if (kind == QLatin1String("binomial"))
        return std::make_unique<BinomialDistribution>(seed, a, b);
    if (kind == QLatin1String("negativebinomial"))
        return std::make_unique<NegativeBinomialDistribution>(seed, a, b);
    return nullptr;
}

// The sign output of lgamma_r is discarded; every argument passed here by the tested rows is
// positive, so the sign would be +1 anyway.
double logGamma(double x)
{
    int sign = 0;
    return ::lgamma_r(x, &sign);
}

// Picks the test in goodnessOfFit: discrete kinds get a chi-square test over integer bins, the
// rest a Kolmogorov-Smirnov test.
bool isDiscrete(const QString &kind)
{
    return kind == QLatin1String("poisson") || kind == QLatin1String("binomial")
        || kind == QLatin1String("negativebinomial");
}

// Theoretical mean and variance.
std::pair<double, double> theoreticalMoments(const QString &kind, double a, double b)
{
    // Negative binomial is the fall-through case and counts failures before the k-th success (a =
    // k, b = p). Example: k 3, p 0.4 gives mean 3 * 0.6 / 0.4 = 4.5 and variance 4.5 / 0.4 =
    // 11.25.
    if (kind == QLatin1String("uniform"))
        return {(a + b) / 2, (b - a) * (b - a) / 12};
    // Pareto with scale a and shape b; the variance needs b > 2. The row a 1, b 6 gives mean 1.2
    // and variance 6 / (25 * 4) = 0.06.
    if (kind == QLatin1String("pareto"))
        return {b * a / (b - 1), a * a * b / ((b - 1) * (b - 1) * (b - 2))};
    if (kind == QLatin1String("normal"))
        return {a, b * b};
    if (kind == QLatin1String("exponential"))
        return {1 / a, 1 / (a * a)};
    if (kind == QLatin1String("poisson"))
        return {a, a};
    if (kind == QLatin1String("binomial"))
        return {a * b, a * b * (1 - b)};
    return {a * (1 - b) / b, a * (1 - b) / (b * b)};
}

double cdf(const QString &kind, double a, double b, double x)
{
    // Exponential (rate a) is the fall-through case; the uniform value is clamped so points
    // outside [a, b] give 0 or 1.
    if (kind == QLatin1String("uniform"))
        return std::clamp((x - a) / (b - a), 0.0, 1.0);
    if (kind == QLatin1String("pareto"))
        return x <= a ? 0.0 : 1 - std::pow(a / x, b);
    if (kind == QLatin1String("normal"))
        return 0.5 * std::erfc(-(x - a) / (b * std::sqrt(2.0)));
    return x <= 0 ? 0.0 : 1 - std::exp(-a * x);
}

double pmf(const QString &kind, double a, double b, int x)
{
    // Worked in log space through logGamma so that factorials and powers for large counts do not
    // overflow before they cancel.
    if (kind == QLatin1String("poisson"))
        return std::exp(x * std::log(a) - a - logGamma(x + 1.0));
    // log1p(-b) keeps log(1 - p) accurate for tiny p such as 0.0005 in the waiting-time row.
    if (kind == QLatin1String("binomial")) {
        if (x > a)
            return 0.0;
        return std::exp(logGamma(a + 1) - logGamma(x + 1.0) - logGamma(a - x + 1) + x * std::log(b)
                        + (a - x) * std::log1p(-b));
    }
    // Negative binomial fall-through: Γ(k + x) / (Γ(k) x!) p^k (1 - p)^x.
    return std::exp(logGamma(a + x) - logGamma(a) - logGamma(x + 1.0) + a * std::log(b) + x * std::log1p(-b));
}

// Upper 0.1% point of chi-square (Wilson-Hilferty).
double chiSquareCritical(int df)
{
    // z is the upper 0.1% point of the standard normal. For df 10: h = 0.0222, base 1.4384, cubed
    // 2.976, giving about 29.76 as the critical value.
    const double z = 3.090;
    const double h = 2.0 / (9.0 * df);
    return df * std::pow(1 - h + z * std::sqrt(h), 3);
}

} // namespace

class TestDistribution : public QObject
{
    Q_OBJECT

private:
    void kindsData();

private slots:
    void engineSequence();
    void seeding_data();
    void seeding();
    void engineSeedLimits();
    void independentEngines();
    void moments_data() { kindsData(); }
    void moments();
    void goodnessOfFit_data() { kindsData(); }
    void goodnessOfFit();
    void normalCachesSecondVariate();
    void binomialTruncatesTrials();
    void outOfDomain_data();
    void outOfDomain();
};

// Low 0 and high 2^53 make each sample equal the raw integer, so the expected numbers come
// straight from the engine's output words.
void TestDistribution::engineSequence()
{
    // low 0, high 2^53 exposes the raw 53-bit integer behind each variate:
    // draw j is x(2j) * 2^21 + x(2j-1) >> 11.
    UniformDistribution d(5489, 0, 9007199254740992.0);
    const double first = d.sample();
    QCOMPARE(first, 581869302.0 * 2097152.0 + double(3499211612u >> 11));
    double last = 0;
    for (int j = 2; j <= 5000; ++j)
        last = d.sample();
    // Dividing by 2^21 and flooring keeps only the high word, which by the formula above is the
    // engine's output x(10000) for draw 5000.
    QCOMPARE(std::floor(last / 2097152.0), 4123659995.0);
}

// Each row pairs a seed with another that must give the same stream. Conversion truncates toward
// zero and then keeps the low 32 bits: 4294967303 = 2^32 + 7 gives 7, and -1 wraps to all ones.
void TestDistribution::seeding_data()
{
    QTest::addColumn<double>("seed");
    QTest::addColumn<double>("same");
    QTest::newRow("fraction truncated") << 7.9 << 7.0;
    QTest::newRow("negative fraction toward zero") << -7.9 << -7.0;
    QTest::newRow("minus one is all ones") << -1.0 << 4294967295.0;
    QTest::newRow("low 32 bits") << 4294967296.7 << 0.0;
    QTest::newRow("above 32 bits") << 4294967303.0 << 7.0;
}

void TestDistribution::seeding()
{
    QFETCH(double, seed);
    QFETCH(double, same);
    UniformDistribution a(seed, 0, 1);
    UniformDistribution b(same, 0, 1);
    // A seed one higher must differ on at least one of the 100 draws; this shows that equal
    // streams come from the seed and not from a seed that is ignored.
    UniformDistribution other(same + 1, 0, 1);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        const double x = a.sample();
        QCOMPARE(x, b.sample());
        differs = differs || x != other.sample();
    }
    QVERIFY(differs);
}

void TestDistribution::engineSeedLimits()
{
    // NaN and -1e300 both give 0, and 1e300 saturates to all ones. -1 still wraps to all ones,
    // unlike the huge negative value.
    QCOMPARE(Distribution::engineSeed(NaN), 0u);
    QCOMPARE(Distribution::engineSeed(1e300), 0xFFFFFFFFu);
    QCOMPARE(Distribution::engineSeed(-1e300), 0u);
    QCOMPARE(Distribution::engineSeed(-1), 0xFFFFFFFFu);
}

void TestDistribution::independentEngines()
{
    // Two equal distributions drawn interleaved unevenly, and a third of
    // another kind in between, still see the same sequence.
    NormalDistribution a(7, 0, 10);
    NormalDistribution b(7, 0, 10);
    PoissonDistribution noise(7, 30);
    std::vector<double> fromA;
    std::vector<double> fromB;
    // a is drawn 300 times and b 200 times (two draws on each of the 100 iterations where i % 3 ==
    // 0). b's draws straddle pair boundaries differently, so any shared or misaligned cache of the
    // second normal variate would show up.
    for (int i = 0; i < 300; ++i) {
        fromA.push_back(a.sample());
        noise.sample();
        if (i % 3 == 0) {
            fromB.push_back(b.sample());
            fromB.push_back(b.sample());
        }
    }
    // Trims fromA to fromB's 200 entries so that only draws both objects made are compared.
    fromA.resize(fromB.size() < fromA.size() ? fromB.size() : fromA.size());
    fromB.resize(fromA.size());
    QCOMPARE(fromA, fromB);
}

// Row names label the sampling branch each parameter set is chosen to reach; b is 0.0 for the
// one-parameter kinds.
void TestDistribution::kindsData()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    // Relative tolerance of the sample variance: about four standard errors
    // at 100 000 draws for the kind's fourth moment.
    QTest::addColumn<double>("varianceTolerance");
    // Uniform 2 to 10: mean 6, variance 64 / 12 ≈ 5.33.
    QTest::newRow("uniform") << "uniform" << 2.0 << 10.0 << 0.02;
    QTest::newRow("pareto") << "pareto" << 1.0 << 6.0 << 0.10;
    QTest::newRow("normal") << "normal" << 3.0 << 2.0 << 0.03;
    QTest::newRow("exponential") << "exponential" << 0.5 << 0.0 << 0.05;
    QTest::newRow("poisson multiplication") << "poisson" << 4.5 << 0.0 << 0.03;
    QTest::newRow("poisson at threshold") << "poisson" << 12.0 << 0.0 << 0.03;
    QTest::newRow("poisson rejection") << "poisson" << 40.0 << 0.0 << 0.03;
    QTest::newRow("binomial direct") << "binomial" << 20.0 << 0.3 << 0.03;
    QTest::newRow("binomial waiting time") << "binomial" << 1000.0 << 0.0005 << 0.04;
    QTest::newRow("binomial waiting time flipped") << "binomial" << 30.0 << 0.98 << 0.04;
    QTest::newRow("binomial rejection") << "binomial" << 200.0 << 0.3 << 0.03;
    QTest::newRow("binomial rejection flipped") << "binomial" << 200.0 << 0.7 << 0.03;
    QTest::newRow("negbin exponential gamma") << "negativebinomial" << 1.0 << 0.2 << 0.06;
    QTest::newRow("negbin product gamma") << "negativebinomial" << 3.0 << 0.4 << 0.05;
    QTest::newRow("negbin rejection gamma") << "negativebinomial" << 25.0 << 0.5 << 0.03;
}

void TestDistribution::moments()
{
    QFETCH(QString, kind);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, varianceTolerance);
    const int n = 100000;
    // A fixed seed makes the check deterministic, so a passing row keeps passing as long as the
    // sampler is unchanged.
    auto d = make(kind, 20240611, a, b);
    double sum = 0;
    double sumSquares = 0;
    for (int i = 0; i < n; ++i) {
        const double x = d->sample();
        sum += x;
        sumSquares += x * x;
    }
    const double mean = sum / n;
    // One-pass unbiased variance: (Σx² − n·mean²) / (n − 1).
    const double variance = (sumSquares - n * mean * mean) / (n - 1);
    const auto [mu, sigma2] = theoreticalMoments(kind, a, b);
    // Mean within four standard errors.
    QVERIFY2(std::abs(mean - mu) < 4 * std::sqrt(sigma2 / n),
             qPrintable(QStringLiteral("mean %1, expected %2").arg(mean).arg(mu)));
    QVERIFY2(std::abs(variance - sigma2) < varianceTolerance * sigma2,
             qPrintable(QStringLiteral("variance %1, expected %2").arg(variance).arg(sigma2)));
}

void TestDistribution::goodnessOfFit()
{
    QFETCH(QString, kind);
    QFETCH(double, a);
    QFETCH(double, b);
    const int n = 20000;
    auto d = make(kind, 1234567, a, b);
    std::vector<double> xs(n);
    for (double &x : xs)
        x = d->sample();

    if (!isDiscrete(kind)) {
        // Kolmogorov-Smirnov at the 0.1% level.
        std::sort(xs.begin(), xs.end());
        double worst = 0;
        for (int i = 0; i < n; ++i) {
            const double f = cdf(kind, a, b, xs[i]);
            // Both one-sided gaps are taken, because the empirical CDF steps from i / n to (i + 1)
            // / n at the i-th sorted sample.
            worst = std::max({worst, f - double(i) / n, double(i + 1) / n - f});
        }
        // Asymptotic 0.1% Kolmogorov-Smirnov bound; for n = 20000 it is about 0.0138.
        const double critical = 1.949 / std::sqrt(double(n));
        QVERIFY2(worst < critical, qPrintable(QStringLiteral("KS D %1 >= %2").arg(worst).arg(critical)));
        return;
    }

    // Chi-square at the 0.1% level over bins of at least 5 expected counts;
    // the last bin takes the whole upper tail.
    std::vector<long> observed;
    for (double x : xs) {
        // Discrete samples must be non-negative integers before they can index the histogram,
        // which grows on demand to the largest value seen.
        QCOMPARE(x, std::floor(x));
        QVERIFY(x >= 0);
        const size_t v = size_t(x);
        if (observed.size() <= v)
            observed.resize(v + 1, 0);
        ++observed[v];
    }
    std::vector<double> binExpected;
    std::vector<double> binObserved;
    double expected = 0;
    double seen = 0;
    double cumulative = 0;
    // Accumulates PMF mass value by value and closes a bin once it expects at least 5 and the
    // remaining tail also expects at least 5. The loop ends because the tail n(1 − cumulative)
    // falls below 5, which for n = 20000 happens once less than 0.00025 of the mass remains.
    for (int v = 0;; ++v) {
        const double p = pmf(kind, a, b, v);
        cumulative += p;
        expected += n * p;
        seen += size_t(v) < observed.size() ? observed[v] : 0;
        const double tail = n * (1 - cumulative);
        // A bin with fewer than 5 expected but a large tail stays open and keeps accumulating into
        // the next value.
        if (expected >= 5 && tail >= 5) {
            binExpected.push_back(expected);
            binObserved.push_back(seen);
            expected = 0;
            seen = 0;
        } else if (tail < 5) {
            double rest = 0;
            // Observed counts above v have no bin of their own, so they all join the final bin
            // along with the expected tail.
            for (size_t w = v + 1; w < observed.size(); ++w)
                rest += observed[w];
            // Rounding can push cumulative slightly above 1, so the tail is clamped at 0.
            binExpected.push_back(expected + std::max(tail, 0.0));
            binObserved.push_back(seen + rest);
            break;
        }
    }
    QVERIFY(binExpected.size() >= 2);
    double chi2 = 0;
    for (size_t i = 0; i < binExpected.size(); ++i)
        chi2 += (binObserved[i] - binExpected[i]) * (binObserved[i] - binExpected[i]) / binExpected[i];
    // Degrees of freedom are bins − 1; no parameters are estimated from the sample.
    const double critical = chiSquareCritical(int(binExpected.size()) - 1);
    QVERIFY2(chi2 < critical, qPrintable(QStringLiteral("chi2 %1 >= %2 over %3 bins")
                                             .arg(chi2)
                                             .arg(critical)
                                             .arg(binExpected.size())));
}

void TestDistribution::normalCachesSecondVariate()
{
    // Replays the polar method on the same uniform stream (low -1, high 1
    // gives 2u - 1 exactly): each pair of normal samples must come from one
    // accepted pair of draws, the second sample drawing nothing.
    const double seed = 99;
    NormalDistribution normal(seed, 0, 1);
    // Shares the seed so that this uniform stream matches the draws the normal sampler consumes.
    UniformDistribution stream(seed, -1, 1);
    for (int pair = 0; pair < 500; ++pair) {
        double v1 = 0;
        double v2 = 0;
        double s = 0;
        do {
            v1 = stream.sample();
            v2 = stream.sample();
            s = v1 * v1 + v2 * v2;
        } while (s >= 1 || s == 0);
        const double f = std::sqrt(-2 * std::log(s) / s);
        QVERIFY(qFuzzyCompare(normal.sample(), v1 * f));
        QVERIFY(qFuzzyCompare(normal.sample(), v2 * f));
    }
}

void TestDistribution::binomialTruncatesTrials()
{
    // With p = 1 every trial succeeds, so each sample shows the trial count after conversion: 10.7
    // becomes 10, 30.9 becomes 30 and −4.5 becomes 0.
    BinomialDistribution small(3, 10.7, 1.0);
    BinomialDistribution large(3, 30.9, 1.0);
    BinomialDistribution negative(3, -4.5, 1.0);
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(small.sample(), 10.0);
        QCOMPARE(large.sample(), 30.0);
        QCOMPARE(negative.sample(), 0.0);
    }
    QCOMPARE(small.trialCount(), 10);
}

// Rows expect either an exact exception message on every sample or a fixed value for every sample.
// Binomial NaN p throws with 100 trials but gives 0 with 10. A trial count of 1e12 at p 1
// saturates to the largest 32-bit int.
void TestDistribution::outOfDomain_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<QString>("error");
    // With no error, every sample must equal value (NaN matches NaN).
    QTest::addColumn<double>("value");
    QTest::newRow("poisson NaN") << "poisson" << NaN << 0.0 << "Error: Poisson mean out of range: nan" << 0.0;
    QTest::newRow("poisson inf") << "poisson" << Inf << 0.0 << "Error: Poisson mean out of range: inf" << 0.0;
    QTest::newRow("poisson huge") << "poisson" << 1e12 << 0.0 << "Error: Poisson mean out of range: 1e+12"
                                  << 0.0;
    QTest::newRow("poisson negative") << "poisson" << -5.0 << 0.0 << QString() << 0.0;
    QTest::newRow("poisson minus inf") << "poisson" << -Inf << 0.0 << QString() << 0.0;
    QTest::newRow("negbin k 0") << "negativebinomial" << 0.0 << 0.5 << QString() << 0.0;
    QTest::newRow("negbin k negative") << "negativebinomial" << -2.0 << 0.5
                                       << "Error: Negative binomial k out of range: -2" << 0.0;
    QTest::newRow("negbin p 0") << "negativebinomial" << 3.0 << 0.0
                                << "Error: Negative binomial p out of range: 0" << 0.0;
    QTest::newRow("negbin p negative") << "negativebinomial" << 3.0 << -0.5
                                       << "Error: Negative binomial p out of range: -0.5" << 0.0;
    QTest::newRow("negbin p NaN") << "negativebinomial" << 3.0 << NaN
                                  << "Error: Negative binomial p out of range: nan" << 0.0;
    QTest::newRow("negbin p 1") << "negativebinomial" << 3.0 << 1.0 << QString() << 0.0;
    QTest::newRow("negbin p above 1") << "negativebinomial" << 3.0 << 1.5 << QString() << 0.0;
    QTest::newRow("binomial NaN p large") << "binomial" << 100.0 << NaN << "Error: Binomial p out of range: nan"
                                          << 0.0;
    QTest::newRow("binomial NaN p small") << "binomial" << 10.0 << NaN << QString() << 0.0;
    QTest::newRow("binomial p above 1") << "binomial" << 100.0 << 1.5 << QString() << 100.0;
    QTest::newRow("binomial p negative") << "binomial" << 100.0 << -0.5 << QString() << 0.0;
    QTest::newRow("binomial p inf") << "binomial" << 100.0 << Inf << QString() << 100.0;
    QTest::newRow("binomial huge trials p 1") << "binomial" << 1e12 << 1.0 << QString() << 2147483647.0;
    QTest::newRow("exponential lambda 0") << "exponential" << 0.0 << 0.0 << QString() << Inf;
    QTest::newRow("normal NaN sd") << "normal" << 0.0 << NaN << QString() << NaN;
    QTest::newRow("uniform NaN") << "uniform" << NaN << 1.0 << QString() << NaN;
}

void TestDistribution::outOfDomain()
{
    QFETCH(QString, kind);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(QString, error);
    QFETCH(double, value);
    auto d = make(kind, 11, a, b);
    // Repeats 200 times so that an error or value that holds only for the first sample fails the
    // row.
    for (int i = 0; i < 200; ++i) {
        if (error.isEmpty()) {
            const double x = d->sample();
            // NaN never equals itself, so NaN rows are checked with isnan instead of ==.
            QVERIFY2(std::isnan(value) ? std::isnan(x) : x == value, qPrintable(QString::number(x)));
            continue;
        }
        try {
            d->sample();
            QFAIL("no exception");
        } catch (const HN::Exception &e) {
            QCOMPARE(e.message(), error);
        }
    }
}

QTEST_GUILESS_MAIN(TestDistribution)
#include "tst_distribution.moc"
