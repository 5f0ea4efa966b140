#!/usr/bin/env bash
# Runs one fuzz target for a number of seconds: scripts/fuzz.sh NAME SECONDS.
# Uses the build tree build/test (as scripts/test.sh configures it), building
# the target there first. Inputs that crash land in build/test/fuzz/artifacts/.
set -euo pipefail

if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
    echo "usage: $0 NAME SECONDS" >&2
    exit 2
fi
name=$1
seconds=$2

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/test"
bash "$root/scripts/setup.sh"

if ! grep -q '^VORNICK_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    cmake -S "$root" -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DVORNICK_SANITIZE=ON -DVORNICK_FUZZ=ON >/dev/null
fi
cmake --build "$build" --target "$name"

# The working corpus grows in the build tree; the committed seeds stay as they are.
corpus="$build/fuzz/corpus/$name"
artifacts="$build/fuzz/artifacts/$name"
mkdir -p "$corpus" "$artifacts"
args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts/")
[ -f "$root/fuzz/$name.dict" ] && args+=(-dict="$root/fuzz/$name.dict")
seeds=()
[ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec "$build/fuzz/$name" "${args[@]}" "$corpus" "${seeds[@]}"
