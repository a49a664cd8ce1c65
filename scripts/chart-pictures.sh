#!/usr/bin/env bash
# Draws the README's pictures of the main program and the charts into docs/pictures/ from a fresh demo installation
# (in a temporary directory, with a price server of its own that ends with the pictures).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tessaro-setup tessaro-chart tessaro-chartwindow TSTV0206 TSRServ
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export TESSARO_REGISTRY="$tmp/registry.ini" TESSARO_IPC="tessaro-pictures-$$"
build/bin/tessaro-setup demo "$tmp/root" --registry "$TESSARO_REGISTRY" >/dev/null
mkdir -p docs/pictures
# A page with the list's buy and two sells (positions 31 to 34 of the demo's first list, by name).
build/bin/tessaro-chart 1 -o docs/pictures/charts-page.png --charttyp kerzen --volumen --kv --start 31
build/bin/tessaro-chart 1 -o docs/pictures/charts-indicators.png --wkn 510029 --zeitraum 3monate
build/bin/tessaro-chart 1 -o docs/pictures/charts-bars.png --charttyp balken --zeitraum monat --anzahl 2 --start 10 \
  --breite 900
# The chart window of the first list with the buy/sell display on, at the list's first buy.
build/bin/tessaro-chartwindow 1 --kv --png docs/pictures/chart-window.png >/dev/null
# The quick chart after "Nord" was typed: name search, the grid at the first name found.
build/bin/tessaro-chartwindow 1 --suche Nord --png docs/pictures/quick-chart.png >/dev/null
# The main program: the main window with the first list's chart window beside it, the list being
# edited beside every security, the security information and the settings dialog.
build/bin/TSTV0206 --bilder "$tmp/bilder" >/dev/null
cp "$tmp/bilder/desktop.png" docs/pictures/main-window.png
cp "$tmp/bilder/listenbearbeitung.png" docs/pictures/main-window-edit.png
cp "$tmp/bilder/wertpapierinfo.png" docs/pictures/security-info.png
cp "$tmp/bilder/einstellungen.png" docs/pictures/settings.png
