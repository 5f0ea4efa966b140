#pragma once

#include <QtGlobal>

#include <map>
#include <memory>
#include <random>

namespace ZR {

// A random distribution with its own engine, so that distributions never
// disturb one another and equal seeds give equal sequences.
//
// The kinds keep their few fields inline rather than behind a private
// object: sample() is the inner loop of every generated loss file.
class Distribution
{
public:
    // The seed is truncated toward zero to 64 bits and its low 32 bits seed
    // the engine. NaN seeds 0; magnitudes from 2^63 on saturate.
    explicit Distribution(double seed);
    virtual ~Distribution();
    Distribution(const Distribution &) = delete;
    Distribution &operator=(const Distribution &) = delete;

    virtual double sample() = 0;

    static quint32 engineSeed(double seed);

protected:
    // A 53-bit fraction in [0, 1) from two engine outputs, the high 32 bits
    // taken from the second.
    double uniform();

    std::mt19937 engine;
};

// Distribution ids of one generator; entries are only ever added.
using DistributionMap = std::map<double, std::shared_ptr<Distribution>>;

class UniformDistribution : public Distribution
{
public:
    UniformDistribution(double seed, double low, double high);
    double sample() override;

private:
    double low;
    double high;
};

class ParetoDistribution : public Distribution
{
public:
    // The uniform draw is capped below 1 so the largest value stays finite.
    static constexpr double DrawCeiling = 0.99999999999999;

    ParetoDistribution(double seed, double scale, double shape);
    double sample() override;

private:
    double scale;
    double shape;
    double drawLow = 0.0;
    double drawHigh = DrawCeiling;
};

class NormalDistribution : public Distribution
{
public:
    NormalDistribution(double seed, double mean, double sd);
    double sample() override;

private:
    double mean;
    double sd;
    bool hasCached = false;
    double cached = 0.0;
};

class ExponentialDistribution : public Distribution
{
public:
    ExponentialDistribution(double seed, double lambda);
    double sample() override;

private:
    double lambda;
};

class PoissonDistribution : public Distribution
{
public:
    // Counts are drawn below 2^31; a larger mean could never be met.
    static constexpr double MaxMean = 2147483648.0;

    PoissonDistribution(double seed, double mean);
    // Throws HN::Exception for a mean that is NaN, infinite or not below
    // MaxMean, where the draw would never end.
    double sample() override;

private:
    double mean;
    double expMinusMean;
    double sqrtTwoMean;
    double logMean;
    double norm;
};

class BinomialDistribution : public Distribution
{
public:
    BinomialDistribution(double seed, double trials, double p);
    // Throws HN::Exception for a NaN p above 24 trials, where the draw
    // would never end.
    double sample() override;

    int trialCount() const { return trials; }

private:
    qint32 trials;
    double p;
    double pSmall;
    double mean;
    double logGammaTrials;
    double logP;
    double logQ;
    double sq;
};

class NegativeBinomialDistribution : public Distribution
{
public:
    NegativeBinomialDistribution(double seed, double k, double p);
    // k of 0 draws 0. Throws HN::Exception for k below 0, p not above 0 and
    // gamma draws whose Poisson mean is out of range.
    double sample() override;

private:
    qint32 k;
    double p;
};

} // namespace ZR
