#pragma once

#include "loss/distribution.h"
#include "loss/expression.h"

#include <cstddef>
#include <memory>
#include <utility>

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

// A creating function whose arguments are, in order, those of the
// distribution's constructor.
template <typename D, int ParameterCount>
class DistributionFactory : public DistributionFunction
{
public:
    explicit DistributionFactory(DistributionMap &distributions)
        : DistributionFunction(ParameterCount, distributions)
    {
    }

    double call(const double *arguments) override
    {
        return create(arguments, std::make_index_sequence<ParameterCount>());
    }

private:
    template <std::size_t... Index>
    double create(const double *arguments, std::index_sequence<Index...>)
    {
        return add(std::make_shared<D>(arguments[Index]...));
    }
};

// "uniform_distribution"(seed, low, high)
using UniformFunc = DistributionFactory<UniformDistribution, 3>;
// "pareto_distribution"(seed, scale, shape)
using ParetoFunc = DistributionFactory<ParetoDistribution, 3>;
// "normal_distribution"(seed, mean, sd)
using NormalFunc = DistributionFactory<NormalDistribution, 3>;
// "exponential_distribution"(seed, lambda)
using ExponentialFunc = DistributionFactory<ExponentialDistribution, 2>;
// "poisson_distribution"(seed, mean)
using PoissonFunc = DistributionFactory<PoissonDistribution, 2>;
// "binomial_distribution"(seed, trials, p)
using BinomialFunc = DistributionFactory<BinomialDistribution, 3>;
// "negativebinomial_distribution"(seed, k, p)
using NegativeBinomialFunc = DistributionFactory<NegativeBinomialDistribution, 3>;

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
