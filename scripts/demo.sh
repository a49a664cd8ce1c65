#!/usr/bin/env bash
# Builds what the demo needs, creates the demo installation (or reuses it) and runs the price server
# on its store, printing what the store holds.
#
#   bash scripts/demo.sh [ROOT]      ROOT defaults to demo/ in the repository (git-ignored)
#
# The installation keeps its own settings file, ROOT/registry.ini; every program of the suite finds
# it through TESSARO_REGISTRY, which this script exports (and prints, for running programs by hand).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
root=${1:-$repo/demo}
case "$root" in /*) ;; *) root="$repo/$root" ;; esac

bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
demo_targets=(tessaro-setup tessaro-storeinfo TSRServ)
cmake --build build -j "$jobs" --target "${demo_targets[@]}"

export TESSARO_REGISTRY="$root/registry.ini"
export TESSARO_IPC="${TESSARO_IPC:-tessaro-demo-$(id -u)}"

if [ -f "$TESSARO_REGISTRY" ] && [ -d "$root/Daten/KursDat" ]; then
  echo "Reusing the demo installation $root"
else
  build/bin/tessaro-setup demo "$root" --registry "$TESSARO_REGISTRY"
fi

# The client library starts TSRServ from build/bin when no server runs in this namespace.
echo "Price store of the demo installation, as the price server reports it:"
build/bin/tessaro-storeinfo
echo
echo "The price server keeps running. To use the demo installation by hand:"
echo "  export TESSARO_REGISTRY=$TESSARO_REGISTRY TESSARO_IPC=$TESSARO_IPC"
echo "To stop the server: TESSARO_REGISTRY=$TESSARO_REGISTRY TESSARO_IPC=$TESSARO_IPC $repo/build/bin/tessaro-storeinfo --shutdown"

# ---- A list scan with the analysis model ----------------------------------------------------------
# The first list of the demo ("TDX Werte") analysed with its model through the running price server,
# as a chart window's "Charts" mode does: the securities with a buy or a sell on the last day.
cmake --build build -j "$jobs" --target tessaro-scan
echo
build/bin/tessaro-scan 1
echo "More: build/bin/tessaro-scan LISTE [--modell M] [--ende TT.MM.JJJJ]; one security day by day (CSV):"
echo "  build/bin/tessaro-scan LISTE --wkn WKN [--zeitraum TAGE]"
