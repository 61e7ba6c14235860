#!/usr/bin/env bash
# Times voxapack on a generated tree (5000 files, about 150 MB: a third random,
# the rest text) and prints build and verify times, input and output sizes.
# Not part of the test run. Usage: tools/bench-voxapack.sh [NATIVE_TREE [STUB]]
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/native}
voxapack=$tree/tools/voxapack/voxapack
stub=${2:-}
[ -x "$voxapack" ] || { echo "no voxapack in $tree; build the native tree first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import os, random, sys
random.seed(1)
root = sys.argv[1]
words = b"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu".split()
for d in range(50):
    os.makedirs(f"{root}/tree/d{d:02}")
    for f in range(100):
        n = random.randint(1000, 60000)
        data = os.urandom(n) if f % 3 == 0 else b" ".join(random.choice(words) for _ in range(n // 6))
        open(f"{root}/tree/d{d:02}/f{f:03}.dat", "wb").write(data)
PY
cat > "$work/bench.toml" <<'TOML'
[product]
name = "Bench"
version = "1"
company = "Bench"
directory = '<ProgramFiles>\Bench'
archive_limit = "50 MB"
[[feature]]
name = "All"
required = true
  [[feature.files]]
  source = "tree"
TOML
if [ -z "$stub" ]; then
  head -c 200000 /dev/zero > "$work/stub.exe"
  printf 'dll' > "$work/unicows.dll"
  stub=$work/stub.exe
fi
now() { date +%s.%N; }
t0=$(now)
"$voxapack" build "$work/bench.toml" -o "$work/setup.exe" --stub "$stub" --no-progress
t1=$(now)
"$voxapack" verify "$work/setup.exe" > /dev/null
t2=$(now)
echo "input:  $(du -sb "$work/tree" | cut -f1) bytes in $(find "$work/tree" -type f | wc -l) files"
echo "setup:  $(stat -c %s "$work/setup.exe") bytes"
seconds() { python3 -c "print(f'{$2 - $1:.2f}')"; }
echo "build:  $(seconds "$t0" "$t1") s"
echo "verify: $(seconds "$t1" "$t2") s"
