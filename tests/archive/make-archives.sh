#!/usr/bin/env bash
# make-archives.sh OUTDIR [LIBZIP_GENERATOR]
# Makes the sample archives the archive tests read, with the tools that real
# publishers use: Info-ZIP zip (deflated, stored, streamed with data descriptors,
# forced ZIP64), Python's zipfile (deflated, stored, a UTF-8 name, DOS attributes)
# and, when its generator is given, libzip. Beside each archive NAME.zip it writes
# NAME.manifest, what Python's zipfile reads from it (one line per item):
#   name as stored, in hex | source file under src/ or "-" | size | CRC-32 (hex) |
#   DOS date | DOS time | 1 for a directory | attributes expected on extraction (R, H)
# archives.list names the archives; crc-broken.zip is infozip-stored.zip with one
# data byte of readme.txt changed, so its CRC-32 no longer matches.
set -euo pipefail
out=${1:?usage: make-archives.sh OUTDIR [LIBZIP_GENERATOR]}
libzip_generator=${2:-}
if [ -n "$libzip_generator" ] && [ ! -x "$libzip_generator" ]; then
  echo "make-archives.sh: libzip generator $libzip_generator not found (build the native tree first)" >&2
  exit 1
fi
rm -rf "$out"
mkdir -p "$out/src"
out=$(cd "$out" && pwd)
src=$out/src

# Sources: compressible text, random bytes, an empty file, nesting, a read-only file.
python3 - "$src" <<'EOF'
import os, random, sys
src = sys.argv[1]
os.makedirs(os.path.join(src, "data", "sub"))
rng = random.Random(4)
def put(name, data):
    with open(os.path.join(src, name), "wb") as f:
        f.write(data)
put("readme.txt", b"".join(b"line %d of the readme, compressible text\n" % i for i in range(3000)))
put("data/random.bin", bytes(rng.getrandbits(8) for _ in range(150000)))
put("data/empty.txt", b"")
put("data/sub/deep.txt", b"deep inside\n" * 50)
put("locked.txt", b"read-only file\n")
put("utf8-source.txt", "named with accents: données été\n".encode("utf-8"))
EOF
chmod 444 "$src/locked.txt"
# Even seconds: MS-DOS time stamps keep two-second steps.
find "$src" -exec touch -h -d "2021-03-04 05:06:08" {} +

cd "$src"
zip -q -X "$out/infozip.zip" readme.txt data/ data/random.bin data/empty.txt data/sub/ data/sub/deep.txt locked.txt
zip -q -X -0 "$out/infozip-stored.zip" readme.txt data/random.bin data/empty.txt locked.txt
# Through a pipe zip cannot seek back, so sizes and CRCs follow the data in descriptors.
zip -q -X - readme.txt data/random.bin data/empty.txt locked.txt | cat >"$out/infozip-stream.zip"
zip -q -X -fz "$out/infozip-zip64.zip" readme.txt data/random.bin locked.txt

python3 - "$out" <<'EOF'
import os, sys, zipfile
out = sys.argv[1]
def make(name, method):
    with zipfile.ZipFile(os.path.join(out, name), "w", method) as z:
        z.write("readme.txt")
        z.write("data/random.bin")
        z.write("utf8-source.txt", "données/été.txt")
        z.write("locked.txt")
        # As an archiver on Windows stores it: DOS host, read-only and hidden in the low byte.
        info = zipfile.ZipInfo("hidden/dosattr.txt", (2020, 12, 31, 23, 59, 58))
        info.create_system = 0
        info.external_attr = 0x23
        info.compress_type = method
        z.writestr(info, b"kept hidden and read-only\n" * 10)
make("python-deflated.zip", zipfile.ZIP_DEFLATED)
make("python-stored.zip", zipfile.ZIP_STORED)
EOF

archives="infozip infozip-stored infozip-stream infozip-zip64 python-deflated python-stored"
if [ -n "$libzip_generator" ]; then
  "$libzip_generator" "$out/libzip.zip" "$src"
  archives="$archives libzip"
fi

python3 - "$out" $archives <<'EOF'
import os, shutil, sys, zipfile
out, names = sys.argv[1], sys.argv[2:]
sources = {"données/été.txt": "utf8-source.txt"}
expected_attributes = {"locked.txt": "R", "hidden/dosattr.txt": "RH"}
for name in names:
    with zipfile.ZipFile(os.path.join(out, name + ".zip")) as z, \
         open(os.path.join(out, name + ".manifest"), "w") as manifest:
        for info in z.infolist():
            raw = info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
            directory = info.filename.endswith("/")
            source = "-" if directory or info.filename == "hidden/dosattr.txt" else sources.get(info.filename, info.filename)
            y, mo, d, h, mi, s = info.date_time
            manifest.write("\t".join([raw.hex(), source, str(info.file_size), "%08x" % info.CRC,
                                      str((y - 1980) << 9 | mo << 5 | d), str(h << 11 | mi << 5 | s // 2),
                                      "1" if directory else "0", expected_attributes.get(info.filename, "")]) + "\n")
with open(os.path.join(out, "archives.list"), "w") as f:
    f.write("\n".join(names) + "\n")

shutil.copy(os.path.join(out, "infozip-stored.zip"), os.path.join(out, "crc-broken.zip"))
with zipfile.ZipFile(os.path.join(out, "crc-broken.zip")) as z:
    info = z.getinfo("readme.txt")
with open(os.path.join(out, "crc-broken.zip"), "r+b") as f:
    f.seek(info.header_offset + 26)
    lengths = f.read(4)
    data = info.header_offset + 30 + int.from_bytes(lengths[:2], "little") + int.from_bytes(lengths[2:], "little")
    f.seek(data + 100)
    byte = f.read(1)
    f.seek(data + 100)
    f.write(bytes([byte[0] ^ 0x20]))
EOF
