#pragma once

#include <QString>
#include <QVariant>

#include <map>
#include <memory>

namespace ZR {

class IdSource;
class LossFile;

// Runs a loss-file transform script in place. The script is a property map:
// each value is one command, run in key order, and the file operands of the
// commands name other entries of the same map, whose values are the paths.
class LossFileProcessor
{
public:
    class ExpressionFilter;
    // The id sources of one run by name.
    using Sources = std::map<QString, std::shared_ptr<const IdSource>>;

    // Throws HN::Exception at the first failing command; the commands before
    // it stay applied. With strict false, values that are no command are
    // passed over; with strict true they fail.
    static void process(LossFile &lossFile, const std::map<QString, QVariant> &properties, bool strict);

    LossFileProcessor() = delete;
};

} // namespace ZR
