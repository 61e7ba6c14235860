#!/usr/bin/env bash
# bench-size.sh [BUILD_DIR]
# Builds the win32 tree if needed and prints the size of the setup stub
# voxasetup.exe, its headroom to the 370000-byte limit and its largest sections.
set -euo pipefail
usage() {
  echo "usage: tools/bench-size.sh [BUILD_DIR]   (default: build/win32)"
  echo "Builds voxasetup.exe in the win32 tree and prints its bytes and the headroom to 370000."
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
esac
cd "$(dirname "$0")/.."
build=${1:-build/win32}
limit=370000

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "configuring $build ..." >&2
  cmake --preset win32 -B "$build" >/dev/null
fi
echo "building voxasetup.exe in $build ..." >&2
cmake --build "$build" --target voxasetup -j"$(nproc)" >/dev/null
exe="$build/app/voxasetup.exe"
[ -f "$exe" ] || { echo "bench-size: $exe was not built" >&2; exit 1; }

bytes=$(stat -c %s "$exe")
echo "voxasetup.exe: $bytes bytes"
echo "limit:         $limit bytes (exclusive)"
echo "headroom:      $((limit - bytes)) bytes"
echo "sections (bytes in memory):"
i686-w64-mingw32-objdump -h "$exe" | while read -r index name size _; do
  [[ "$index" =~ ^[0-9]+$ ]] && printf "  %-10s %8d\n" "$name" "$((16#$size))"
done
[ "$bytes" -lt "$limit" ] || { echo "bench-size: $exe is over the limit" >&2; exit 1; }
