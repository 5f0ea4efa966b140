// Loss-generator throughput: a Poisson-frequency, Pareto-severity module run
// over many iterations, beside the same draws made directly on the
// distributions and the raw engine outputs those draws consume.

#include "loss/distribution.h"
#include "loss/lossfile.h"
#include "loss/lossgenerator.h"

#include <chrono>
#include <cstdio>
#include <random>

namespace {

constexpr int Iterations = 100000;
constexpr int Slots = 3;
constexpr double Mean = 2.5;

const char *const Module =
    "Properties:\n"
    "seed\n"
    "Global:\n"
    "freq = poisson_distribution(seed, 2.5)\n"
    "sev = pareto_distribution(seed + 1, 1000, 2.5)\n"
    "Iteration:\n"
    "n = pick(freq)\n"
    "EventId = 1\n"
    "Subject = (n >= 1) * pick(sev)\n"
    "insert\n"
    "EventId = 2\n"
    "Subject = (n >= 2) * pick(sev)\n"
    "insert\n"
    "EventId = 3\n"
    "Subject = (n >= 3) * pick(sev)\n"
    "insert\n";

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main()
{
    // The module as a compute node runs it.
    auto start = std::chrono::steady_clock::now();
    ZR::LossGenerator generator;
    generator.setProperty(QStringLiteral("seed"), 5489);
    generator.compile(QString::fromLatin1(Module));
    const double compileTime = seconds(start);

    ZR::LossFile file(Iterations);
    start = std::chrono::steady_clock::now();
    generator.process(file);
    const double moduleTime = seconds(start);

    // The same draws straight from the distributions. Every slot draws a
    // severity, as the module's expressions do; a multiplication-method
    // Poisson count n takes n + 1 uniforms; each uniform is two outputs.
    ZR::PoissonDistribution frequency(5489, Mean);
    ZR::ParetoDistribution severity(5490, 1000, 2.5);
    double counts = 0;
    double sink = 0;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < Iterations; ++i) {
        const double n = frequency.sample();
        counts += n;
        for (int s = 0; s < Slots; ++s)
            sink += severity.sample();
    }
    const double directTime = seconds(start);
    const long long outputs = static_cast<long long>(2 * (counts + Iterations) + 2.0 * Slots * Iterations);

    std::mt19937 engine(5489);
    unsigned int mix = 0;
    start = std::chrono::steady_clock::now();
    for (long long i = 0; i < outputs; ++i)
        mix ^= engine();
    const double rawTime = seconds(start);

    std::printf("generator: %d iterations, %zu rows, compile %.3f ms\n", Iterations, file.rowCount(),
                compileTime * 1e3);
    std::printf("  module                 %12.0f iterations/s\n", Iterations / moduleTime);
    std::printf("  direct distributions   %12.0f iterations/s\n", Iterations / directTime);
    std::printf("  raw mt19937 draws      %12.0f iterations/s (%lld outputs, %.0f outputs/s)\n",
                Iterations / rawTime, outputs, outputs / rawTime);
    std::printf("  ratio module / raw draws      %.1f x slower\n", moduleTime / rawTime);
    std::printf("  ratio module / direct         %.1f x slower\n", moduleTime / directTime);
    std::printf("  (checksums %.3g %u)\n", sink, mix);
    return 0;
}
