// A start of the program reduced to its single-instance step, for the
// two-process tests: "start KEY [PATH]" starts once and ends with the
// result; "hold KEY" starts and, as first instance, answers "take" lines on
// stdin with what waits in the block until stdin ends.
#include "workbench/singleinstance.h"

#include <cstdio>
#include <cstring>

namespace {

const char *name(SingleInstance::Start start)
{
    switch (start) {
    case SingleInstance::Start::First:
        return "first";
    case SingleInstance::Start::HandedOver:
        return "handed-over";
    case SingleInstance::Start::Refused:
        return "refused";
    }
    return "?";
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    const QString key = QString::fromUtf8(argv[2]);
    const QString path = argc > 3 ? QString::fromUtf8(argv[3]) : QString();
    SingleInstance instance(key);
    const SingleInstance::Start start = instance.start(path);
    std::printf("%s %d\n", name(start), int(instance.hasBlock()));
    std::fflush(stdout);
    if (std::strcmp(argv[1], "hold") == 0 && start == SingleInstance::Start::First) {
        char line[64];
        while (std::fgets(line, sizeof line, stdin)) {
            const SingleInstance::Pending pending = SingleInstance::takePending(key);
            std::printf("%d %s\n", int(pending.activate), qUtf8Printable(pending.path));
            std::fflush(stdout);
        }
    }
    return start == SingleInstance::Start::Refused ? 1 : 0;
}
