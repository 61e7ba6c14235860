#!/usr/bin/env bash
# bench-unzip.sh [--build-dir DIR] [--runs N]
# Extracts one large archive (a few hundred MB, compressible text and random data)
# with the installer's extraction service (voxaunzip, native release build) and with
# Info-ZIP unzip, and prints both times and their ratio. The archive is made once
# under the build tree (bench-unzip/) and reused.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  sed -n '2,6s/^# \{0,1\}//p' "$0"
  echo "  --build-dir DIR  native build tree to use (default: build/native; built when needed)"
  echo "  --runs N         extractions per program; the best time counts (default: 3)"
}
build_dir=build/native
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --help|-h) usage; exit 0 ;;
    --build-dir) build_dir=${2:?--build-dir needs a directory}; shift 2 ;;
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    *) echo "bench-unzip: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
done
command -v unzip >/dev/null || { echo "bench-unzip: unzip is not installed (tools/bootstrap.sh)" >&2; exit 1; }

work=$build_dir/bench-unzip
archive=$work/bench.zip
mkdir -p "$work"

echo "== building voxaunzip in $build_dir"
[ -f "$build_dir/CMakeCache.txt" ] || cmake --preset native -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target voxaunzip -j"$(nproc)" >/dev/null
voxaunzip=$build_dir/archive/voxaunzip

if [ ! -f "$archive" ]; then
  echo "== making $archive (once)"
  rm -rf "$work/src"
  python3 - "$work/src" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10))) for _ in range(4000)]
def text(size):
    out, n = [], 0
    while n < size:
        line = b" ".join(rng.choice(words) for _ in range(12)) + b"\n"
        out.append(line)
        n += len(line)
    return b"".join(out)[:size]
block = text(1 << 20)
for d in range(4):
    os.makedirs(os.path.join(root, "dir%d" % d))
for i in range(40):  # compressible, 4 MB each
    with open(os.path.join(root, "dir%d" % (i % 4), "text%02d.txt" % i), "wb") as f:
        for _ in range(4):
            f.write(block[rng.randrange(1 << 19):] + block[:rng.randrange(1 << 19)])
    print("\r  text %d/40" % (i + 1), end="", file=sys.stderr)
for i in range(25):  # incompressible, 4 MB each
    with open(os.path.join(root, "dir%d" % (i % 4), "random%02d.bin" % i), "wb") as f:
        f.write(os.urandom(4 << 20))
for i in range(600):  # many small files
    with open(os.path.join(root, "dir%d" % (i % 4), "small%03d.dat" % i), "wb") as f:
        f.write(text(rng.randint(1000, 60000)))
print("\r  sources written        ", file=sys.stderr)
PY
  (cd "$work/src" && zip -q -r ../bench.zip .)
  rm -rf "$work/src"
fi
size=$(stat -c %s "$archive")
unpacked=$("$voxaunzip" -l "$archive" | awk '{s += $2} END {print s}')
echo "== archive: $((size >> 20)) MB, $((unpacked >> 20)) MB unpacked, $("$voxaunzip" -l "$archive" | wc -l) items"
cat "$archive" >/dev/null  # both programs start from a warm cache

# best_time COMMAND...: the fastest of $runs runs, in seconds, into a fresh directory each time.
best_time() {
  local best="" start end t
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"
    mkdir -p "$work/out"
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN {exit !(t < b)}'; then best=$t; fi
  done
  printf '%.3f' "$best"
}

echo "== extracting, best of $runs runs each"
ours=$(best_time "$voxaunzip" -q -d "$work/out" "$archive")
theirs=$(best_time unzip -q -o -j "$archive" -d "$work/out")
rm -rf "$work/out"
printf 'voxaunzip  %8.3f s\n' "$ours"
printf 'unzip      %8.3f s\n' "$theirs"
printf 'ratio      %8.2f  (unzip time / voxaunzip time; above 1 means faster than unzip)\n' \
  "$(awk -v a="$theirs" -v b="$ours" 'BEGIN {print a / b}')"
