#pragma once

#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <set>

namespace ZR {

class LossFile;

// A loss-generator module: named numeric properties, a compiled module text
// and its run into an empty loss file. The distributions a run creates stay
// for the generator's life, so their ids keep counting across runs.
// One thread uses a generator at a time.
class LossGenerator
{
public:
    struct ExpressionRecord;

    LossGenerator();
    ~LossGenerator();
    LossGenerator(const LossGenerator &) = delete;
    LossGenerator &operator=(const LossGenerator &) = delete;

    // Read at the next compile.
    void setProperty(const QString &name, const QVariant &value);
    // Throws HN::Exception on the first fault; the generator is then not
    // usable until a compile succeeds.
    void compile(const QString &moduleText);
    // Runs the module for iterations 1 to lossFile.iterations(), appending
    // rows, then cleans the file. A failing draw throws with the rows so far
    // left in the file, uncleaned.
    void process(LossFile &lossFile) const;

    // The names the module's "Properties:" section declares.
    static std::set<QString> properties(const QString &moduleText);

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
