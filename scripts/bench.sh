#!/usr/bin/env bash
# Builds the benchmarks in release form, without sanitizers, in build/release-bench,
# and runs one: scripts/bench.sh NAME [ARGUMENTS...]. With no NAME it builds
# them all and lists their names.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"

build="$root/build/release-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVORNICK_SANITIZE=OFF -DVORNICK_FUZZ=OFF -DVORNICK_BENCH=ON >/dev/null

if [ $# -eq 0 ]; then
    cmake --build "$build" --target benchmarks
    echo "benchmarks in $build/bench:"
    find "$build/bench" -type f -name 'bench_*' -perm -u+x -printf '  %f\n' | sort
    echo "run one with: $0 NAME [ARGUMENTS...]"
    exit 0
fi

name=$1
shift
if ! [[ "$name" =~ ^bench_[a-z_]+$ ]]; then
    echo "usage: $0 [bench_NAME [ARGUMENTS...]]" >&2
    exit 2
fi
cmake --build "$build" --target "$name"
program=$(find "$build/bench" -type f -name "$name" -perm -u+x | head -n 1)

# Scratch files go to a folder of their own, removed afterwards.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi
"$program" "$@"
