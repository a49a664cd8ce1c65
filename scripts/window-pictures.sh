#!/usr/bin/env bash
# Draws the README's pictures of the windows into docs/pictures/ (or OUTDIR) from a fresh demo
# installation in a temporary directory; tessaro-screenshots runs the price server inside itself.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/pictures}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tessaro-setup tessaro-screenshots
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export TESSARO_REGISTRY="$tmp/registry.ini"
build/bin/tessaro-setup demo "$tmp/Tessaro" --registry "$TESSARO_REGISTRY" >/dev/null
build/bin/tessaro-screenshots "$out"
