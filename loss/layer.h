#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <set>

namespace ZR {

class LossFile;

// A layer module: property values, the compiled module text and its run over
// a loss file. Used in this order: setProperty for each property, compile,
// process. Not locked: one thread builds, compiles and runs a layer.
class Layer
{
public:
    Layer();
    ~Layer();
    Layer(const Layer &) = delete;
    Layer &operator=(const Layer &) = delete;
    Layer(Layer &&) = delete;
    Layer &operator=(Layer &&) = delete;

    // Read at the next compile.
    void setProperty(const QString &name, const QVariant &value);
    // Throws HN::Exception at the first fault; the layer is then unusable
    // until a compile succeeds.
    void compile(const QString &moduleText);
    // Runs the compiled module over the file in place and cleans it. Only the
    // module's variable values change in the layer.
    void process(LossFile &lossFile) const;

    // The names declared in the module's Properties section; needs no values.
    static std::set<QString> properties(const QString &moduleText);

private:
    struct ExpressionRecord;
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
