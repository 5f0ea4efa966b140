#!/usr/bin/env bash
# Builds the workbench in release form and starts it, with an optional file to open.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNICK_BENCH=OFF >/dev/null
cmake --build "$build" --target vornick

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a "$build/workbench/vornick" "$@"
fi
exec "$build/workbench/vornick" "$@"
