#!/usr/bin/env bash
# Builds what the demo needs, creates the demo installation (or reuses it) and starts the price server
# on its store so that it keeps running after the script, printing what the store holds; scans and
# draws the first list, then starts the main program TSTV0206 on the installation (without a display:
# draws its windows into ROOT/bilder/); at the end says whether the server still runs and how to stop
# it.
#
#   bash scripts/demo.sh [ROOT]      ROOT defaults to demo/ in the repository (git-ignored)
#
# The installation keeps its own settings file, ROOT/registry.ini; every program of the suite finds
# it through TESSARO_REGISTRY, which this script exports (and prints, for running programs by hand).
# A new demo installation is built three trading days behind at the places of its subscriptions; the
# daily download (KursFetch /Auto, from a package host on this machine) brings it up to date before
# the list scan.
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
  build/bin/tessaro-setup demo "$root" --registry "$TESSARO_REGISTRY" --behind 3
fi

# The price server, started here on purpose so that it keeps running after this script for the
# programs started by hand (a server that a program starts ends with its last client).
log="$root/TSRServ.log"
if build/bin/tessaro-storeinfo --if-running >/dev/null; then
  echo "A price server already runs in the namespace $TESSARO_IPC; this demo uses it. (Started by a"
  echo "program rather than by this script, it ends with its last client.)"
else
  nohup build/bin/TSRServ --no-term-if-no-client >>"$log" 2>&1 &
  server=$!
  until build/bin/tessaro-storeinfo --if-running >/dev/null; do
    if ! kill -0 "$server" 2>/dev/null; then
      echo "The price server did not start; its messages are in $log" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "Price server started (process $server, messages in $log)."
fi

echo "Price store of the demo installation, as the price server reports it:"
build/bin/tessaro-storeinfo

# ---- The daily download -------------------------------------------------------------------------
# The vendor's host is played by tessaro-pkghost: it serves the day packages of the demo's two
# subscriptions (places 10 and 12), cut with kursdb out of a complete copy of the demo built with the
# same seed, so the fetched prices are those the demo lacks. KursFetch /Auto is what the scheduler
# starts every day: no window, one import through the running price server.
cmake --build build -j "$jobs" --target kursdb tessaro-pkghost KursFetch
echo
echo "Daily download: packages of the last three weeks from a package host on this machine"
scratch=$(mktemp -d)
host_pid=""
cleanup() {
  if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
build/bin/tessaro-setup demo "$scratch/full" --registry "$scratch/registry.ini" >/dev/null
from=$(date -d '21 days ago' +%d.%m.%Y)
to=$(date +%d.%m.%Y)
# The demo's subscriptions: place, file suffix, key (abo.dat of the demo installation).
for sub in "10 FFM demoffm1" "12 HAM demoham1"; do
  read -r platz suffix key <<<"$sub"
  mkdir -p "$scratch/host/$key"
  build/bin/kursdb packages "$scratch/full/Daten/KursDat" "$platz" "$from" "$to" "$scratch/host/$key" \
    --suffix "$suffix" | tail -n 1 | sed "s/^/  place $platz: /"
done
# The host points TessaHostURL at itself while it serves, and puts the old value back at its end.
build/bin/tessaro-pkghost "$scratch/host" --set-host-url >"$scratch/host.log" 2>&1 &
host_pid=$!
for _ in $(seq 100); do [ -s "$scratch/host.log" ] && break; sleep 0.05; done
echo "  package host: $(head -n 1 "$scratch/host.log")"
if build/bin/KursFetch /Auto; then echo "  KursFetch /Auto: done"; else echo "  KursFetch /Auto: ended with errors"; fi
echo "  requests: $(grep -c '^GET' "$scratch/host.log" || true)"
build/bin/KursFetch --logs | sed 's/^/  /'
cleanup
host_pid=""
trap - EXIT

# ---- A list scan with the analysis model ----------------------------------------------------------
# The first list of the demo ("TDX Werte") analysed with its model through the running price server,
# as a chart window's "Charts" mode does: the securities with a buy or a sell on the last day.
cmake --build build -j "$jobs" --target tessaro-scan
echo
build/bin/tessaro-scan 1
echo "More: build/bin/tessaro-scan LISTE [--modell M] [--ende TT.MM.JJJJ]; one security day by day (CSV):"
echo "  build/bin/tessaro-scan LISTE --wkn WKN [--zeitraum TAGE]"

# ---- Charts -----------------------------------------------------------------------------------------
# The first page of the same list drawn by the chart windows' panel, offscreen, into a PNG file.
cmake --build build -j "$jobs" --target tessaro-chart
echo
build/bin/tessaro-chart 1 -o "$root/charts.png" --charttyp kerzen --volumen --kv
echo "More: build/bin/tessaro-chart LISTE -o DATEI.png [--wkn WKN] [--zeitraum jahr] [--anzahl 10] ..."

# ---- The main program ---------------------------------------------------------------------------------
# TSTV0206 on the demo installation: started (and left running) when a display is there; without one it
# starts up offscreen and draws its windows into PNG files.
cmake --build build -j "$jobs" --target TSTV0206
echo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  nohup build/bin/TSTV0206 >>"$root/TSTV0206.log" 2>&1 &
  echo "The main program TSTV0206 runs on the demo installation (process $!, messages in $root/TSTV0206.log)."
else
  echo "No display: pictures of the main program's windows (main window with a chart window beside it,"
  echo "list editing, security information, settings):"
  build/bin/TSTV0206 --bilder "$root/bilder" 2>/dev/null
fi

echo
if build/bin/tessaro-storeinfo --if-running >/dev/null; then
  echo "The price server keeps running. To use the demo installation by hand:"
  echo "  export TESSARO_REGISTRY=$TESSARO_REGISTRY TESSARO_IPC=$TESSARO_IPC"
  echo "To stop the server (this never starts one):"
  echo "  TESSARO_REGISTRY=$TESSARO_REGISTRY TESSARO_IPC=$TESSARO_IPC $repo/build/bin/tessaro-storeinfo --shutdown"
else
  echo "The price server has ended with its last client. To use the demo installation by hand:"
  echo "  export TESSARO_REGISTRY=$TESSARO_REGISTRY TESSARO_IPC=$TESSARO_IPC"
  echo "(the first program that needs prices starts the server again)."
fi
