#!/usr/bin/env bash
# Runs one fuzz target for a number of seconds: scripts/fuzz.sh NAME SECONDS.
# Uses the build tree build/test (as scripts/test.sh configures it), building
# the target there first. Inputs that crash land in build/test/fuzz/artifacts/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The targets are the fuzz/NAME_fuzz.cpp files.
names=$(cd "$root/fuzz" && ls -- *_fuzz.cpp | sed 's/\.cpp$//' | paste -sd'|' -)
usage() {
    echo "usage: $0 {$names} SECONDS" >&2
    echo "SECONDS is a whole number above 0: libFuzzer would take 0 as no limit." >&2
    exit 2
}
if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]{1,9}$ ]] || [ "$((10#$2))" -eq 0 ] || ! [[ "|$names|" == *"|$1|"* ]]; then
    usage
fi
name=$1
seconds=$((10#$2))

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
if [ -f "$root/fuzz/$name.options" ]; then
    while IFS= read -r option; do
        [[ "$option" == -* ]] && args+=("$option")
    done <"$root/fuzz/$name.options"
fi
seeds=()
[ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")

# The target's scratch files go to a folder of this run, removed however the
# target ends.
parent=/dev/shm
[ -d "$parent" ] && [ -w "$parent" ] || parent=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$parent/vornick-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

export QT_QPA_PLATFORM=offscreen
export VORNICK_FUZZ_TMPDIR="$scratch"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/fuzz/$name" "${args[@]}" "$corpus" "${seeds[@]}"
