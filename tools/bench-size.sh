#!/usr/bin/env bash
# bench-size.sh [--top N] [BUILD_DIR]
# Builds the win32 tree if needed and prints the size of the setup stub
# voxasetup.exe, its headroom to the 370000-byte limit and to the goal of
# 204800 bytes, and its bytes by section: what each takes in the file (the
# headers, every section's raw data, alignment padding between them, anything
# after the last) adding up to the file's size, with each section's size in
# memory beside it. With --top N it also links the stub once more, unstripped
# and with a map, in a scratch folder, and prints where the bytes of .text,
# .rdata and .data come from: by library, and the N largest objects (a
# template's code, made in every object that uses it, counts for the one whose
# copy the linker kept).
set -euo pipefail
usage() {
  echo "usage: tools/bench-size.sh [--top N] [BUILD_DIR]   (default: build/win32)"
  echo "Builds voxasetup.exe in the win32 tree and prints its bytes, the headroom to 370000"
  echo "and to the goal of 204800, and its bytes by section (in the file and in memory)."
  echo "--top N: also its code and data bytes by library and its N largest objects."
}
top=0
build=build/win32
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --top) top=${2:?--top needs a number}; shift 2 ;;
    -*) echo "bench-size: unknown argument $1" >&2; usage >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
cd "$(dirname "$0")/.."
limit=370000
goal=204800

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
echo "limit:         $limit bytes (exclusive); headroom $((limit - bytes)) bytes"
echo "goal:          $goal bytes; $(( bytes <= goal ? goal - bytes : bytes - goal )) bytes $([ "$bytes" -le "$goal" ] && echo under || echo over)"
python3 - "$exe" <<'EOF'
import struct, sys

path = sys.argv[1]
with open(path, "rb") as f:
    data = f.read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
    sys.exit(f"bench-size: {path} is not a PE file")
count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
table = pe + 24 + optional_size
sections = []
for i in range(count):
    name, virtual, _, raw, offset = struct.unpack_from("<8sIIII", data, table + 40 * i)
    sections.append((name.rstrip(b"\0").decode("latin-1"), raw, virtual, offset))
in_file = sorted((s for s in sections if s[1]), key=lambda s: s[3])
headers = in_file[0][3] if in_file else len(data)
end = max((s[3] + s[1] for s in in_file), default=headers)
# Bytes between sections that no section claims (alignment of the next one).
padding = sum(max(b[3] - (a[3] + a[1]), 0) for a, b in zip(in_file, in_file[1:]))
print("bytes by section       in the file   in memory")
print(f"  {'(headers)':<18} {headers:>11}")
for name, raw, virtual, _ in sections:
    print(f"  {name:<18} {raw:>11} {virtual:>11}")
if padding:
    print(f"  {'(padding)':<18} {padding:>11}")
if len(data) > end:
    print(f"  {'(after the last)':<18} {len(data) - end:>11}")
total = headers + sum(s[1] for s in in_file) + padding + max(len(data) - end, 0)
print(f"  {'total':<18} {total:>11}" + ("" if total == len(data) else f"  (file: {len(data)}: sections overlap)"))
EOF
[ "$bytes" -lt "$limit" ] || { echo "bench-size: $exe is over the limit" >&2; exit 1; }

[ "$top" -gt 0 ] || exit 0
# The stub's own link command, without stripping, with a map, into a scratch folder.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
link=$(tail -n 1 "$build/app/CMakeFiles/voxasetup.dir/link.txt")
link=${link/ -s / }
link=${link/-o voxasetup.exe/-o $scratch/voxasetup.exe -Wl,-Map,$scratch/voxasetup.map}
(cd "$build/app" && eval "$link")
python3 - "$scratch/voxasetup.map" "$top" <<'EOF'
import collections, os, re, sys

# Every input section the map places: " .name  0xADDRESS  0xSIZE  file", with
# the name on a line of its own when it is long.
placed = re.compile(r"^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
output = None
named = False
by_library = collections.Counter()
by_object = collections.Counter()
with open(sys.argv[1]) as f:
    lines = iter(f)
    for line in lines:
        if line.startswith("Linker script and memory map"):
            break
    for line in lines:
        line = line.rstrip("\n")
        heading = re.match(r"^(\.\w+)\s", line)
        if heading:
            output = heading.group(1)
            continue
        m = placed.match(line)
        if not m or (m.group(1) is None and not named):
            named = re.match(r"^ \.\S+$", line) is not None
            continue
        named = False
        size, source = int(m.group(3), 16), m.group(4).strip()
        if size == 0 or output not in (".text", ".rdata", ".data"):
            continue
        source = os.path.basename(source)
        by_library[(output, re.sub(r"\(.*", "", source))] += size
        by_object[(output, source)] += size
for section in (".text", ".rdata", ".data"):
    rows = sorted(((size, key[1]) for key, size in by_library.items() if key[0] == section), reverse=True)
    print(f"{section} by library ({sum(size for size, _ in rows)} bytes; from 256 bytes)")
    for size, library in rows:
        if size >= 256:
            print(f"  {size:>9}  {library}")
print(f"the {sys.argv[2]} largest objects (code and data)")
for (section, source), size in by_object.most_common(int(sys.argv[2])):
    print(f"  {size:>9}  {section:<7} {source}")
EOF
