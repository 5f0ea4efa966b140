/*
 * Implements seeded random distributions that each draw from their own Mersenne Twister through
 * uniform(), which turns two engine outputs into one double. Constructors only store parameters or
 * precompute terms; each sample() picks its method from the parameter sizes and throws
 * HN::Exception where a draw could never end. The Poisson draw is shared through PoissonTerms and
 * poissonCount(): PoissonDistribution computes its terms once, while the negative binomial builds
 * fresh terms from a gamma draw on every call. All arguments reaching logGamma() are at least 1.
 */
#include "loss/distribution.h"

#include "framework/core/hnexception.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <math.h>

namespace ZR {

namespace {

constexpr double Pi = 3.14159265358979323846;

// Every node thread draws at once; lgamma() writes the global signgam.
double logGamma(double x)
{
    int sign = 0;
    // Every caller passes an argument of at least 1, so Gamma is positive and the returned sign is
    // dropped.
    return ::lgamma_r(x, &sign);
}

// Truncates toward zero and saturates, so 3.9 gives 3, -3.9 gives -3 and 1e10 gives the qint32
// maximum.
qint32 toInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<qint32>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(value);
}

// Exponential gap with rate 1; 1 - u lies in (0, 1], so the log is finite.
template <typename Uniform>
double exponentialGap(Uniform &uniform)
{
    return -std::log1p(-uniform());
}

// Only the fields the chosen method needs are filled; the rest stay 0, and a mean that is NaN or
// not below MaxMean fills none but mean.
struct PoissonTerms
{
    double mean = 0.0;
    double expMinusMean = 0.0;
    double sqrtTwoMean = 0.0;
    double logMean = 0.0;
    double norm = 0.0;
};

PoissonTerms poissonTerms(double mean)
{
    PoissonTerms t;
    t.mean = mean;
    if (mean < 12.0) {
        t.expMinusMean = std::exp(-mean);
    } else if (mean < PoissonDistribution::MaxMean) {
        t.sqrtTwoMean = std::sqrt(2.0 * mean);
        t.logMean = std::log(mean);
        // Subtracting norm makes the exponent in poissonCount() the log of mean^c / c! relative to
        // its value at c = mean, so exp() stays finite for large means.
        t.norm = mean * t.logMean - logGamma(mean + 1.0);
    }
    return t;
}

// Expects a mean below PoissonDistribution::MaxMean (NaN excluded).
template <typename Uniform>
double poissonCount(const PoissonTerms &t, Uniform &uniform)
{
    // With mean 1 (e^-1 ≈ 0.368) and draws 0.9, 0.5, 0.6 the products are 0.9, 0.45, 0.27, giving
    // a count of 2. A negative mean gives e^-mean above 1, so the loop never runs and 0 is
    // returned.
    if (t.mean < 12.0) {
        // Multiplication method: factors before the product reaches e^-mean.
        double count = 0.0;
        double product = uniform();
        while (product > t.expMinusMean) {
            count += 1.0;
            product *= uniform();
        }
        return count;
    }
    // Rejection against a Lorentzian.
    for (;;) {
        double y = 0.0;
        double candidate = 0.0;
        do {
            // tan(Pi * u) is a Cauchy deviate; redrawing outside [0, MaxMean) keeps the floored
            // count within qint32.
            y = std::tan(Pi * uniform());
            candidate = t.sqrtTwoMean * y + t.mean;
        } while (candidate < 0.0 || candidate >= PoissonDistribution::MaxMean);
        candidate = std::floor(candidate);
        const double ratio = 0.9 * (1.0 + y * y)
            * std::exp(candidate * t.logMean - logGamma(candidate + 1.0) - t.norm);
        if (uniform() <= ratio)
            return candidate;
    }
}

// Gamma variate of a whole shape of at least 1, scale 1.
template <typename Uniform>
double gammaVariate(qint32 shape, Uniform &uniform)
{
    // Shapes below 20 sum shape exponential gaps as one logarithm of a product; each factor lies
    // in (0, 1].
    if (shape == 1)
        return exponentialGap(uniform);
    if (shape < 20) {
        double product = 1.0;
        for (qint32 i = 0; i < shape; ++i)
            product *= 1.0 - uniform();
        return -std::log(product);
    }
    // Larger shapes use rejection against a Lorentzian centred on shape - 1; x must be positive
    // for log(x / am).
    const double am = shape - 1.0;
    const double s = std::sqrt(2.0 * shape - 1.0);
    for (;;) {
        double y = 0.0;
        double x = 0.0;
        do {
            y = std::tan(Pi * uniform());
            x = s * y + am;
        } while (x <= 0.0);
        const double ratio = (1.0 + y * y) * std::exp(am * std::log(x / am) - s * y);
        if (uniform() <= ratio)
            return x;
    }
}

} // namespace

Distribution::Distribution(double seed)
    : engine(engineSeed(seed))
{
}

Distribution::~Distribution() = default;

// A seed of 4294967297.7 truncates to 4294967297 and seeds 1; -1.0 seeds 4294967295. The bounds
// are checked first because 2^63 and above cannot be cast to qint64.
quint32 Distribution::engineSeed(double seed)
{
    if (std::isnan(seed))
        return 0;
    qint64 whole = 0;
    if (seed >= 9223372036854775808.0)
        whole = std::numeric_limits<qint64>::max();
    else if (seed < -9223372036854775808.0)
        whole = std::numeric_limits<qint64>::min();
    else
        whole = static_cast<qint64>(seed);
    return static_cast<quint32>(static_cast<quint64>(whole));
}

double Distribution::uniform()
{
    const quint64 x1 = engine();
    const quint64 x2 = engine();
    // The sum is below 2^53, so converting it is exact; two all-ones outputs give (2^53 - 1) *
    // 2^-53, just under 1.
    return static_cast<double>((x2 << 21) + (x1 >> 11)) * 0x1p-53;
}

UniformDistribution::UniformDistribution(double seed, double low, double high)
    : Distribution(seed)
    , low(low)
    , high(high)
{
}

double UniformDistribution::sample()
{
    return low + uniform() * (high - low);
}

ParetoDistribution::ParetoDistribution(double seed, double scale, double shape)
    : Distribution(seed)
    , scale(scale)
    , shape(shape)
{
}

double ParetoDistribution::sample()
{
    // v lies in [0, DrawCeiling) and the inverse CDF gives at least scale for a positive shape; v
    // = 0.75 with shape 2 gives 2 * scale.
    const double v = drawLow + uniform() * (drawHigh - drawLow);
    return scale / std::pow(1.0 - v, 1.0 / shape);
}

NormalDistribution::NormalDistribution(double seed, double mean, double sd)
    : Distribution(seed)
    , mean(mean)
    , sd(sd)
{
}

double NormalDistribution::sample()
{
    // Each accepted pair yields two deviates; the second is stored unscaled, so mean and sd are
    // applied when it is returned.
    if (hasCached) {
        hasCached = false;
        return mean + sd * cached;
    }
    // Marsaglia's polar method.
    double v1 = 0.0;
    double v2 = 0.0;
    double s = 0.0;
    do {
        v1 = 2.0 * uniform() - 1.0;
        v2 = 2.0 * uniform() - 1.0;
        s = v1 * v1 + v2 * v2;
    } while (s >= 1.0 || s == 0.0);
    double logS = 0.0;
    if (s <= 1e-4) {
        // Scaling by 2^32 is exact and keeps the sum of squares clear of
        // the subnormal range before the logarithm.
        const double a = std::ldexp(v1, 32);
        const double b = std::ldexp(v2, 32);
        logS = std::log(a * a + b * b) - 64.0 * std::log(2.0);
    } else {
        logS = std::log(s);
    }
    const double factor = std::sqrt(-2.0 * logS / s);
    cached = v2 * factor;
    hasCached = true;
    return mean + sd * (v1 * factor);
}

ExponentialDistribution::ExponentialDistribution(double seed, double lambda)
    : Distribution(seed)
    , lambda(lambda)
{
}

double ExponentialDistribution::sample()
{
    return -std::log(1.0 - uniform()) / lambda;
}

PoissonDistribution::PoissonDistribution(double seed, double mean)
    : Distribution(seed)
    , mean(mean)
{
    // Computed once here; sample() copies them back into a PoissonTerms on each call.
    const PoissonTerms t = poissonTerms(mean);
    expMinusMean = t.expMinusMean;
    sqrtTwoMean = t.sqrtTwoMean;
    logMean = t.logMean;
    norm = t.norm;
}

double PoissonDistribution::sample()
{
    // The negated comparison also catches NaN.
    if (!(mean < MaxMean))
        throw HN::Exception(QStringLiteral("PoissonDistribution::sample()"),
                            QStringLiteral("Error: Poisson mean out of range: %0").arg(mean));
    PoissonTerms t;
    t.mean = mean;
    t.expMinusMean = expMinusMean;
    t.sqrtTwoMean = sqrtTwoMean;
    t.logMean = logMean;
    t.norm = norm;
    auto u = [this] { return uniform(); };
    return poissonCount(t, u);
}

BinomialDistribution::BinomialDistribution(double seed, double trials, double p)
    : Distribution(seed)
    , trials(toInt32(trials))
    , p(p)
    , pSmall(std::min(p, 1.0 - p))
    , mean(0.0)
    , logGammaTrials(0.0)
    , logP(0.0)
    , logQ(0.0)
    , sq(0.0)
{
    // The mean uses pSmall, the smaller of p and 1 - p; the logarithms are needed only by the
    // rejection path below.
    mean = this->trials * pSmall;
    if (this->trials > 24 && mean >= 1.0) {
        logGammaTrials = logGamma(this->trials + 1.0);
        logP = std::log(pSmall);
        logQ = std::log(1.0 - pSmall);
        sq = std::sqrt(2.0 * mean * (1.0 - pSmall));
    }
}

double BinomialDistribution::sample()
{
    // Up to 24 trials count Bernoulli draws against p itself; zero or negative trials give 0, and
    // a NaN p never counts.
    if (trials <= 24) {
        double count = 0.0;
        for (qint32 i = 0; i < trials; ++i) {
            if (uniform() < p)
                count += 1.0;
        }
        return count;
    }
    if (std::isnan(p))
        throw HN::Exception(QStringLiteral("BinomialDistribution::sample()"),
                            QStringLiteral("Error: Binomial p out of range: %0").arg(p));
    double count = 0.0;
    if (mean < 1.0) {
        // Waiting time: exponential gaps scaled by the trials left, until
        // their sum passes -ln(1 - p').
        const double limit = -std::log1p(-pSmall);
        double sum = 0.0;
        qint32 x = 0;
        for (; x < trials; ++x) {
            sum += -std::log1p(-uniform()) / (trials - x);
            if (sum > limit)
                break;
        }
        count = x;
    } else {
        // Candidates are kept below trials + 1, so the floored count is at most trials.
        const double upper = trials + 1.0;
        for (;;) {
            double y = 0.0;
            double candidate = 0.0;
            do {
                y = std::tan(Pi * uniform());
                candidate = sq * y + mean;
            } while (candidate < 0.0 || candidate >= upper);
            candidate = std::floor(candidate);
            const double ratio = 1.2 * sq * (1.0 + y * y)
                * std::exp(logGammaTrials - logGamma(candidate + 1.0) - logGamma(trials - candidate + 1.0)
                           + candidate * logP + (trials - candidate) * logQ);
            if (uniform() <= ratio) {
                count = candidate;
                break;
            }
        }
    }
    // When p is above 0.5 the draw counted failures: with 100 trials and p = 0.8, pSmall is 0.2
    // and a count near 20 returns near 80.
    return pSmall != p ? trials - count : count;
}

NegativeBinomialDistribution::NegativeBinomialDistribution(double seed, double k, double p)
    : Distribution(seed)
    , k(toInt32(k))
    , p(p)
{
}

double NegativeBinomialDistribution::sample()
{
    // The context string is built only when a throw needs it.
    const auto context = [] { return QStringLiteral("NegativeBinomialDistribution::sample()"); };
    if (k == 0)
        return 0.0;
    if (k < 0)
        throw HN::Exception(context(), QStringLiteral("Error: Negative binomial k out of range: %0").arg(k));
    if (!(p > 0.0))
        throw HN::Exception(context(), QStringLiteral("Error: Negative binomial p out of range: %0").arg(p));
    auto u = [this] { return uniform(); };
    // A Poisson draw whose mean is a gamma variate scaled by (1 - p) / p gives the negative
    // binomial; p = 1 gives mean 0 and so 0.
    const double g = gammaVariate(k, u) * ((1.0 - p) / p);
    if (!(g < PoissonDistribution::MaxMean))
        throw HN::Exception(context(), QStringLiteral("Error: Poisson mean out of range: %0").arg(g));
    return poissonCount(poissonTerms(g), u);
}

} // namespace ZR
