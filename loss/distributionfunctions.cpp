#include "loss/distributionfunctions.h"

#include "framework/core/hnexception.h"

#include <cmath>

namespace ZR {

DistributionFunction::DistributionFunction(int parameterCount, DistributionMap &distributions)
    : Expression::Function(parameterCount)
    , distributions(distributions)
{
}

double DistributionFunction::add(std::shared_ptr<Distribution> distribution)
{
    const double id = static_cast<double>(distributions.size());
    distributions.emplace(id, std::move(distribution));
    return id;
}

UniformFunc::UniformFunc(DistributionMap &distributions)
    : DistributionFunction(3, distributions)
{
}

double UniformFunc::call(const double *arguments)
{
    return add(std::make_shared<UniformDistribution>(arguments[0], arguments[1], arguments[2]));
}

ParetoFunc::ParetoFunc(DistributionMap &distributions)
    : DistributionFunction(3, distributions)
{
}

double ParetoFunc::call(const double *arguments)
{
    return add(std::make_shared<ParetoDistribution>(arguments[0], arguments[1], arguments[2]));
}

NormalFunc::NormalFunc(DistributionMap &distributions)
    : DistributionFunction(3, distributions)
{
}

double NormalFunc::call(const double *arguments)
{
    return add(std::make_shared<NormalDistribution>(arguments[0], arguments[1], arguments[2]));
}

ExponentialFunc::ExponentialFunc(DistributionMap &distributions)
    : DistributionFunction(2, distributions)
{
}

double ExponentialFunc::call(const double *arguments)
{
    return add(std::make_shared<ExponentialDistribution>(arguments[0], arguments[1]));
}

PoissonFunc::PoissonFunc(DistributionMap &distributions)
    : DistributionFunction(2, distributions)
{
}

double PoissonFunc::call(const double *arguments)
{
    return add(std::make_shared<PoissonDistribution>(arguments[0], arguments[1]));
}

BinomialFunc::BinomialFunc(DistributionMap &distributions)
    : DistributionFunction(3, distributions)
{
}

double BinomialFunc::call(const double *arguments)
{
    return add(std::make_shared<BinomialDistribution>(arguments[0], arguments[1], arguments[2]));
}

NegativeBinomialFunc::NegativeBinomialFunc(DistributionMap &distributions)
    : DistributionFunction(3, distributions)
{
}

double NegativeBinomialFunc::call(const double *arguments)
{
    return add(std::make_shared<NegativeBinomialDistribution>(arguments[0], arguments[1], arguments[2]));
}

DistributionPicker::DistributionPicker(DistributionMap &distributions)
    : Expression::Function(1)
    , distributions(distributions)
{
}

double DistributionPicker::call(const double *arguments)
{
    const double id = arguments[0];
    // A NaN key compares equivalent to every entry of an ordered map.
    const auto it = std::isnan(id) ? distributions.end() : distributions.find(id);
    if (it == distributions.end())
        throw HN::Exception(QStringLiteral("DistributionManager::operator()"),
                            QStringLiteral("Error: Bad distribution id: %0").arg(id));
    return it->second->sample();
}

} // namespace ZR
