#!/usr/bin/env bash
# The benchmarks' product: a tree of 2000 files, 200 MB (tools/gen_bench_tree.py:
# half compressible text, half random bytes, in 20 folders), packaged with voxapack.
#
#   tools/bench-tree.sh [--help] WORK VOXAPACK STUB UNICOWS
#
# Leaves WORK/product (the tree and its product.toml) and WORK/setup.exe; the
# tree is kept and reused (delete WORK to start over), the setup packaged again
# whenever the stub is newer.
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
[ $# -eq 4 ] || { echo "usage: tools/bench-tree.sh WORK VOXAPACK STUB UNICOWS (see --help)" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
work=$1 voxapack=$2 stub=$3 unicows=$4
mkdir -p "$work"
if [ ! -f "$work/product/product.toml" ]; then
  echo "Generating 2000 files (200 MB) in $work/product/tree ..."
  rm -rf "$work/product"
  python3 "$here/tools/gen_bench_tree.py" "$work/product/tree" 2000 100000 20 2000
  cat > "$work/product/product.toml" <<'EOF'
[product]
name = "Install Bench"
version = "1.0"
company = "Voxa Bench"
directory = '<ProgramFiles>\Install Bench'

[[feature]]
name = "Tree"
required = true

  [[feature.files]]
  source = "tree"
  destination = '<InstallDir>\tree'
EOF
fi
# Packaged again whenever the stub is newer, so the figures are the current setup's.
if [ ! -f "$work/setup.exe" ] || [ "$stub" -nt "$work/setup.exe" ]; then
  echo "Packaging with voxapack ..."
  "$voxapack" build "$work/product/product.toml" -o "$work/setup.exe.part" --stub "$stub" --unicows "$unicows"
  mv "$work/setup.exe.part" "$work/setup.exe"
fi
