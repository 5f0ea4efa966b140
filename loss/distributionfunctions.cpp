/*
 * Connects expression calls to the shared DistributionMap: creating functions file distributions
 * under new ids and the picker looks them up and samples.
 */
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
    // Ids run 0, 1, 2 and entries are never removed, so the size is never a key already taken;
    // after two creations the next id is 2.
    const double id = static_cast<double>(distributions.size());
    distributions.emplace(id, std::move(distribution));
    return id;
}

DistributionPicker::DistributionPicker(DistributionMap &distributions)
    : Expression::Function(1)
    , distributions(distributions)
{
}

double DistributionPicker::call(const double *arguments)
{
    // A fractional or unused id finds no entry and throws.
    const double id = arguments[0];
    // A NaN key compares equivalent to every entry of an ordered map.
    const auto it = std::isnan(id) ? distributions.end() : distributions.find(id);
    if (it == distributions.end())
        throw HN::Exception(QStringLiteral("DistributionManager::operator()"),
                            QStringLiteral("Error: Bad distribution id: %0").arg(id));
    return it->second->sample();
}

} // namespace ZR
