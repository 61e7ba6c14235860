#!/usr/bin/env bash
# Times voxapack on a tree of real system files (copied from /usr/lib, about
# 1.5 GB; set BENCH_MB for another size, BENCH_SOURCE for another folder,
# BENCH_JOBS to compress on that many threads instead of one per processor) built
# into one archive and into archives of 64 MB, and prints MB/s and peak memory
# of build and verify. Nothing is kept. Not part of the test run.
# Usage: tools/bench-voxapack.sh [NATIVE_TREE [STUB]]
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/native}
voxapack=$tree/tools/voxapack/voxapack
stub=${2:-}
megabytes=${BENCH_MB:-1500}
source=${BENCH_SOURCE:-/usr/lib}
jobs=()
[ -z "${BENCH_JOBS:-}" ] || jobs=(--jobs "$BENCH_JOBS")
[ -x "$voxapack" ] || { echo "no voxapack in $tree; build the native tree first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "copying about $megabytes MB of files from $source ..."
python3 - "$source" "$work/tree" "$megabytes" <<'PY'
import os, re, shutil, sys
source, target, limit = sys.argv[1], sys.argv[2], int(sys.argv[3]) << 20
# Names a Windows installation can hold, without two that differ only in case.
plain = re.compile(r"^[A-Za-z0-9][A-Za-z0-9_+@=-]*(\.[A-Za-z0-9_+@=-]+)*$")
reserved = re.compile(r"^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\..*)?$", re.I)
taken, total = set(), 0
for root, dirs, files in os.walk(source):
    dirs[:] = sorted(d for d in dirs if plain.match(d) and not reserved.match(d))
    for name in sorted(files):
        path = os.path.join(root, name)
        rel = os.path.relpath(path, source)
        if not plain.match(name) or reserved.match(name) or rel.lower() in taken:
            continue
        if os.path.islink(path) or not os.path.isfile(path) or not os.access(path, os.R_OK):
            continue
        size = os.path.getsize(path)
        if size == 0 or total + size > limit:
            continue
        os.makedirs(os.path.join(target, os.path.dirname(rel)), exist_ok=True)
        shutil.copyfile(path, os.path.join(target, rel))
        taken.add(rel.lower())
        total += size
    if total >= limit * 0.99:
        break
PY
bytes=$(du -sb "$work/tree" | cut -f1)
files=$(find "$work/tree" -type f | wc -l)
echo "input: $bytes bytes in $files files, $(nproc) processors, ${BENCH_JOBS:-one per processor} compressing threads"

if [ -z "$stub" ]; then
  head -c 200000 /dev/zero > "$work/stub.exe"
  stub=$work/stub.exe
fi
printf 'dll' > "$work/unicows.dll"
describe() {
  cat <<TOML
[product]
name = "Bench"
version = "1"
company = "Bench"
directory = '<ProgramFiles>\\Bench'
$1
[[feature]]
name = "All"
required = true
  [[feature.files]]
  source = "tree"
TOML
}
describe "" > "$work/single.toml"
describe 'archive_limit = "64 MB"' > "$work/split.toml"

# Runs a command under /usr/bin/time; prints seconds and peak kilobytes.
measure() { /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > /dev/null; cat "$work/time.txt"; }
rate() { python3 -c "print(f'{$bytes / 1e6 / max($1, 0.001):.0f}')"; }
for layout in single split; do
  read -r build_s build_kb < <(measure "$voxapack" build "$work/$layout.toml" -o "$work/$layout.exe" --stub "$stub" \
    --unicows "$work/unicows.dll" --no-progress "${jobs[@]}")
  read -r verify_s verify_kb < <(measure "$voxapack" verify "$work/$layout.exe")
  archives=$("$voxapack" list "$work/$layout.exe" | grep -c -- '-[0-9]*\.zip$')
  echo "$layout ($archives archives, setup $(stat -c %s "$work/$layout.exe") bytes):"
  echo "  build:  $build_s s, $(rate "$build_s") MB/s, peak memory $((build_kb / 1024)) MB"
  echo "  verify: $verify_s s, $(rate "$verify_s") MB/s, peak memory $((verify_kb / 1024)) MB"
  rm -f "$work/$layout.exe"
done
