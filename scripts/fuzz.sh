#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ (clang, address and undefined-behaviour sanitizers) and
# runs each for a while on a scratch copy of its checked-in seed corpus.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]     default: 60 seconds each, every target
#
# Prints the executions and findings of each target; a finding (crash, leak, time-out, sanitizer
# report) is kept in build-fuzz/findings/<target>/ and makes the script fail. The checked-in corpus
# is never changed: new inputs the fuzzer finds stay in the scratch copy.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
wanted=("$@")

build=build-fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSARO_FUZZ=ON -DTESSARO_BUILD_TESTS=OFF -DTESSARO_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null

# name binary corpus, one target a line
mapfile -t entries < "$build/fuzz/targets.txt"
declare -A binary corpus
names=()
for entry in "${entries[@]}"; do
  read -r name bin seeds <<<"$entry"
  binary[$name]=$bin
  corpus[$name]=$seeds
  names+=("$name")
done
if ((${#wanted[@]})); then
  for name in "${wanted[@]}"; do
    [[ -n ${binary[$name]:-} ]] || { echo "fuzz: no target $name (targets: ${names[*]})" >&2; exit 2; }
  done
  names=("${wanted[@]}")
fi
if ((${#names[@]} == 0)); then
  echo "fuzz: no fuzz targets" >&2
  exit 2
fi

cmake --build "$build" --target $(printf 'fuzz_%s ' "${names[@]}")

# Scratch space in memory where there is some: targets that write files (TMPDIR) run faster there.
base=${TMPDIR:-/tmp}
[[ -d /dev/shm && -w /dev/shm ]] && base=/dev/shm
scratch=$(mktemp -d "$base/tessaro-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=()
for name in "${names[@]}"; do
  work=$scratch/$name
  findings=$PWD/$build/findings/$name
  mkdir -p "$work/corpus" "$findings"
  cp -R "${corpus[$name]}/." "$work/corpus/"
  touch "$work/start"
  status=0
  (cd "$work" && TMPDIR=$work "${binary[$name]}" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/" corpus) >"$work/log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  inputs=$(find "$work/corpus" -type f | wc -l)
  found=$(find "$findings" -type f -newer "$work/start" | wc -l)
  if ((status != 0)); then
    failed+=("$name")
    cp "$work/log" "$findings/last.log"
    echo "$name: ${runs:-?} executions, $found findings (exit $status), log in $findings/last.log"
    grep -m 3 -E '^(==[0-9]+==ERROR|SUMMARY)|runtime error' "$work/log" | sed 's/^/  /' || true
  else
    echo "$name: ${runs:-?} executions, 0 findings, corpus $inputs inputs"
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
