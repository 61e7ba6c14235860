#!/usr/bin/env bash
# fuzz.sh [SECONDS] [--tree DIR] [--jobs N]
# Builds the sanitize tree if needed and runs every libFuzzer target registered
# with voxa_add_fuzzer for SECONDS each (default 300), N at a time (default: the
# number of processors). Prints each target's executions and whether it found
# anything; exits non-zero when any target found a fault.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=300
tree="$repo/build/sanitize"
jobs=$(nproc)

usage() {
  sed -n '2,6s/^# \{0,1\}//p' "$0"
}

while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --tree) tree=${2:?--tree needs a directory}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    *[!0-9]*|'') echo "fuzz.sh: '$1' is not a number of seconds (see --help)" >&2; exit 2 ;;
    *) seconds=$1; shift ;;
  esac
done

if [ ! -f "$tree/CMakeCache.txt" ]; then
  echo "configuring the sanitize tree in $tree"
  cmake --preset sanitize -B "$tree" >/dev/null
fi
echo "building $tree"
cmake --build "$tree" -j"$(nproc)" >/dev/null

list="$tree/fuzzers.txt"
[ -s "$list" ] || { echo "fuzz.sh: no fuzz targets listed in $list (is clang the compiler?)" >&2; exit 2; }
mapfile -t targets <"$list"

# One target: corpus and findings under the tree, seeds from the repository.
run_one() {
  local program=$1 name work seeds log
  name=$(basename "$program")
  work="$tree/fuzz/$name"
  mkdir -p "$work/corpus" "$work/findings"
  seeds=()
  for dir in "$repo"/tests/*/fuzz/corpus/"$name" "$repo"/tests/*/*/fuzz/corpus/"$name"; do [ -d "$dir" ] && seeds+=("$dir"); done
  log="$work/last.log"
  set +e
  "$program" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/findings/" \
    "$work/corpus" "${seeds[@]}" >"$log" 2>&1
  local rc=$?
  set -e
  echo "$rc" >"$work/status"
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ $rc -eq 0 ]; then
    printf '%-36s %12s executions  nothing found\n' "$name" "${runs:-?}"
  else
    printf '%-36s %12s executions  FOUND a fault (exit %d): see %s and %s\n' \
      "$name" "${runs:-?}" "$rc" "$log" "$work/findings"
  fi
  return $rc
}

echo "running ${#targets[@]} fuzz targets for ${seconds}s each, $jobs at a time"
for program in "${targets[@]}"; do
  rm -f "$tree/fuzz/$(basename "$program")/status"
done
for program in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "started $(basename "$program")"
  run_one "$program" &
done
wait || true
failed=0
for program in "${targets[@]}"; do
  status="$tree/fuzz/$(basename "$program")/status"
  [ "$(cat "$status" 2>/dev/null)" = 0 ] || failed=1
done
exit $failed
