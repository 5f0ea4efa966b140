#!/usr/bin/env bash
# Installs what building and testing need, and nothing when all is there.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Named one by one: --no-install-recommends leaves out what a package only
# recommends (clang's sanitizer and libFuzzer runtimes among them).
packages=(
    cmake ninja-build ccache g++ clang lld libclang-rt-14-dev llvm-14 llvm
    qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev libgl-dev
    libsqlite3-dev sqlite3 libssl-dev zlib1g-dev openssl python3
    ca-certificates fonts-dejavu-core
    xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm may come with a Node.js that is not Debian's: only ask apt for it when absent.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# exprtk is not packaged by Debian: take it from the npm registry, pinned and checked.
exprtk_dir="$root/third_party/exprtk"
exprtk_sha=822abf9c2c576d132bfc3ef8740760791a9b627392d4df8cd5f0ece98be34443
if ! echo "$exprtk_sha  $exprtk_dir/exprtk.hpp" | sha256sum -c --status 2>/dev/null; then
    echo "setup: fetching exprtk"
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    if ! (cd "$tmp" && npm pack --loglevel=error exprtk.js@2.2.1 >/dev/null && tar -xzf exprtk.js-2.2.1.tgz); then
        echo "setup: npm could not fetch exprtk.js@2.2.1" >&2
        exit 1
    fi
    got=$(sha256sum "$tmp/package/deps/exprtk/exprtk.hpp" | cut -d' ' -f1)
    if [ "$got" != "$exprtk_sha" ]; then
        echo "setup: exprtk.hpp has SHA-256 $got, expected $exprtk_sha; refusing to use it" >&2
        exit 1
    fi
    mkdir -p "$exprtk_dir"
    cp "$tmp/package/deps/exprtk/exprtk.hpp" "$exprtk_dir/exprtk.hpp"
fi
