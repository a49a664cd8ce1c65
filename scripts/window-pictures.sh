#!/usr/bin/env bash
# The README's pictures of the windows: builds tessaro-setup and tessaro-screenshots, makes a demo
# installation in a temporary directory and draws every window into docs/pictures/ (or OUTDIR).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/pictures}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tessaro-setup tessaro-screenshots TSRServ >/dev/null
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
TESSARO_REGISTRY="$demo/registry.ini" build/bin/tessaro-setup demo "$demo/root" >/dev/null
TESSARO_REGISTRY="$demo/registry.ini" build/bin/tessaro-screenshots "$out"
