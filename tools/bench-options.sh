#!/usr/bin/env bash
# bench-options.sh [--files N] [--features N] [--runs N]
# Times the options dialog's size pass over a generated file list (default
# 10000 file lines x 50 features) in the native release tree and, under Wine,
# in the win32 tree; prints both. Builds what is missing. Goal: under 100 ms natively.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { sed -n '2,5s/^# \{0,1\}//p' "$0"; }
files=10000 features=50 runs=10
while [ $# -gt 0 ]; do
  case "$1" in
    --help|-h) usage; exit 0 ;;
    --files) files=${2:?--files needs a number}; shift 2 ;;
    --features) features=${2:?--features needs a number}; shift 2 ;;
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    *) echo "bench-options: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
done

for preset in native win32; do
  [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
  echo "== building options_bench in build/$preset"
  cmake --build --preset "$preset" --target options_bench -j8 >/dev/null
done

echo "== native"
build/native/tests/options/options_bench "$files" "$features" "$runs"
echo "== win32 under Wine"
tests/harness/wine-run.sh build/win32/tests/options/options_bench.exe "$files" "$features" "$runs"
