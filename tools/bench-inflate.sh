#!/usr/bin/env bash
# bench-inflate.sh [WIN32_TREE] [--rounds N]
# The setup stub's inflater (zlib's inflate built from source for the stub, as
# the win32 tree builds it) against Debian's prebuilt mingw zlib, under Wine:
# the same program inflates 100 MB of raw deflate data (60 MB text-like, 40 MB
# random) with a CRC-32 over the output, built once against each. Rounds take
# turns between the two; prints each one's best time and the ratio.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '2,7s/^# \{0,1\}//p' "$0"; }
tree=$here/build/win32
rounds=3
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --rounds) rounds=${2:?--rounds needs a number}; shift 2 ;;
    -*) echo "bench-inflate: unknown argument $1" >&2; usage >&2; exit 2 ;;
    *) tree=$1; shift ;;
  esac
done
ours=$tree/archive/libvoxa_zlib_inflate.a
headers=$tree/zlib-source/zlib
system=/usr/i686-w64-mingw32/lib/libz.a
[ -f "$ours" ] || { echo "bench-inflate: missing $ours; build the win32 tree first (tools/build.sh)" >&2; exit 1; }
[ -f "$system" ] || { echo "bench-inflate: missing $system (libz-mingw-w64-dev, tools/bootstrap.sh)" >&2; exit 1; }

work=$tree/bench-inflate
mkdir -p "$work"
data=$work/data.deflate
if [ ! -f "$data" ]; then
  echo "== making $data (once)"
  python3 - "$data" <<'PY'
import os, random, sys, zlib
rng = random.Random(7)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10))) for _ in range(4000)]
lines, n = [], 0
while n < 1 << 20:
    line = b" ".join(rng.choice(words) for _ in range(12)) + b"\n"
    lines.append(line)
    n += len(line)
block = b"".join(lines)[:1 << 20]
packer = zlib.compressobj(6, zlib.DEFLATED, -15)
with open(sys.argv[1], "wb") as f:
    for _ in range(60):
        f.write(packer.compress(block[rng.randrange(1 << 19):] + block[:rng.randrange(1 << 19)]))
    for _ in range(40):
        f.write(packer.compress(os.urandom(1 << 20)))
    f.write(packer.flush())
PY
fi
echo "== building the benchmark against both inflaters"
i686-w64-mingw32-gcc -O2 -I"$headers" "$here/tools/bench_inflate.c" "$ours" -o "$work/stub.exe"
i686-w64-mingw32-gcc -O2 "$here/tools/bench_inflate.c" "$system" -o "$work/debian.exe"

export WINEPREFIX=$work/wine WINEDEBUG=-all
[ -d "$WINEPREFIX" ] || { echo "== making the Wine prefix (once)"; wineboot -i >/dev/null 2>&1 || true; }
declare -A best=()
result=""
for round in $(seq "$rounds"); do
  for who in stub debian; do
    line=$(wine "$work/$who.exe" "$(winepath -w "$data" 2>/dev/null)" | tr -d '\r')
    read -r bytes crc ms <<<"$line"
    [ -z "$result" ] && result="$bytes $crc"
    [ "$bytes $crc" = "$result" ] || { echo "bench-inflate: $who inflated other bytes ($line)" >&2; exit 1; }
    printf '  round %d  %-7s %8.1f ms\n' "$round" "$who" "$ms"
    if [ -z "${best[$who]:-}" ] || awk -v a="$ms" -v b="${best[$who]}" 'BEGIN {exit !(a < b)}'; then best[$who]=$ms; fi
  done
done
echo "== $(( ${result%% *} >> 20 )) MB inflated, best of $rounds rounds x 5 runs"
printf 'stub inflater     %8.1f ms  (%s)\n' "${best[stub]}" "$(basename "$ours")"
printf 'Debian libz.a     %8.1f ms\n' "${best[debian]}"
printf 'ratio             %8.2f  (stub time / Debian time; below 1 means faster)\n' \
  "$(awk -v a="${best[stub]}" -v b="${best[debian]}" 'BEGIN {print a / b}')"
