# Sourced by the Wine benchmarks: finds the build trees and what they need.
#
#   . tools/bench-trees.sh NAME [WIN32_TREE [NATIVE_TREE]]
#
# Sets tree, native, voxapack, stub and unicows (the win32 tree's setup stub
# and unicows.dll, the native tree's voxapack); ends the script, naming NAME
# and the missing file, when the trees are not built.
bench_name=$1
tree=$(cd "${2:-$here/build/win32}" && pwd)
native=$(cd "${3:-$here/build/native}" && pwd)
voxapack=$native/tools/voxapack/voxapack
stub=$tree/app/voxasetup.exe
unicows=$(ls "$tree"/tools/unicows/unicows.dll 2>/dev/null || true)
for need in "$voxapack" "$stub" "$unicows" "$tree/tests/harness/uidriver.exe"; do
  [ -n "$need" ] && [ -f "$need" ] || { echo "$bench_name: missing ${need:-unicows.dll}; build the trees first (tools/build.sh)" >&2; exit 1; }
done
