#pragma once

#include "loss/distribution.h"
#include "loss/expression.h"

namespace ZR {

// The module functions that reach a generator's distributions. Each creating
// function builds one distribution, files it in the shared map under the
// next id (the map's size before the call) and returns that id; "pick" draws
// from the distribution with a given id.
class DistributionFunction : public Expression::Function
{
public:
    DistributionFunction(int parameterCount, DistributionMap &distributions);

protected:
    double add(std::shared_ptr<Distribution> distribution);

    DistributionMap &distributions;
};

// "uniform_distribution"(seed, low, high)
class UniformFunc : public DistributionFunction
{
public:
    explicit UniformFunc(DistributionMap &distributions);
    double call(const double *arguments) override;
};

// "pareto_distribution"(seed, scale, shape)
class ParetoFunc : public DistributionFunction
{
public:
    explicit ParetoFunc(DistributionMap &distributions);
    double call(const double *arguments) override;
};

// "normal_distribution"(seed, mean, sd)
class NormalFunc : public DistributionFunction
{
public:
    explicit NormalFunc(DistributionMap &distributions);
    double call(const double *arguments) override;
};

// "exponential_distribution"(seed, lambda)
class ExponentialFunc : public DistributionFunction
{
public:
    explicit ExponentialFunc(DistributionMap &distributions);
    double call(const double *arguments) override;
};

// "poisson_distribution"(seed, mean)
class PoissonFunc : public DistributionFunction
{
public:
    explicit PoissonFunc(DistributionMap &distributions);
    double call(const double *arguments) override;
};

// "binomial_distribution"(seed, trials, p)
class BinomialFunc : public DistributionFunction
{
public:
    explicit BinomialFunc(DistributionMap &distributions);
    double call(const double *arguments) override;
};

// "negativebinomial_distribution"(seed, k, p)
class NegativeBinomialFunc : public DistributionFunction
{
public:
    explicit NegativeBinomialFunc(DistributionMap &distributions);
    double call(const double *arguments) override;
};

// "pick"(id): the next draw of that distribution. Throws HN::Exception for an
// id that is not a key of the map, NaN included.
class DistributionPicker : public Expression::Function
{
public:
    explicit DistributionPicker(DistributionMap &distributions);
    double call(const double *arguments) override;

private:
    DistributionMap &distributions;
};

} // namespace ZR
