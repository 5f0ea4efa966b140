// Linked into every benchmark: figures from a sanitizer or debug build are
// several times slower than a release build's and miss their goals, so such
// a run says so before it prints any.
#include <cstdio>

namespace {

struct BuildNote
{
    BuildNote()
    {
#if defined(VORNICK_BENCH_SANITIZED) || !defined(NDEBUG)
        std::fprintf(stderr,
                     "note: this benchmark was built %s; its figures are not a release build's and may miss "
                     "their goals. Run it with scripts/bench.sh.\n",
#if defined(VORNICK_BENCH_SANITIZED)
                     "with sanitizers"
#else
                     "without optimisation"
#endif
        );
#endif
    }
};

const BuildNote note;

} // namespace
