#!/usr/bin/env bash
# voxapack as a person runs it: help, exit codes, messages, and its output
# checked with Info-ZIP's unzip.
set -euo pipefail
voxapack=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

for command in build set-web list extract verify manifest; do
  "$voxapack" "$command" --help > help.txt
  grep -q "usage: voxapack $command" help.txt || fail "$command --help"
done
"$voxapack" --help > help.txt
grep -q "usage: voxapack COMMAND" help.txt || fail "--help"
for command in build set-web list extract verify manifest; do
  grep -q "^  $command " help.txt || fail "--help does not list $command"
done
"$voxapack" --version > version.txt
grep -qE '^voxapack [0-9]+\.[0-9]+$' version.txt || fail "--version: $(cat version.txt)"
if "$voxapack" frobnicate 2>err.txt; then fail "unknown command accepted"; fi
grep -q 'unknown command "frobnicate"' err.txt || fail "unknown command message"
if "$voxapack" build 2>err.txt; then fail "build without description accepted"; fi

mkdir -p product/bin product/doc
printf 'MZ program' > product/bin/app.exe
printf 'manual' > product/doc/manual.txt
head -c 200000 /dev/urandom > product/doc/noise.bin
head -c 5000 /dev/zero > stub.exe
printf 'MZ dll' > unicows.dll
cat > product/product.toml <<'TOML'
[product]
name = "Cli"
version = "1"
company = "Acme"
directory = '<ProgramFiles>\Cli'

[[feature]]
name = "Main"
required = true
  [[feature.files]]
  source = ["bin/*.exe", "doc"]
TOML
"$voxapack" build product/product.toml -o setup.exe --stub stub.exe --unicows unicows.dll >out.txt 2>err.txt ||
  fail "build: $(cat err.txt)"
[ ! -s err.txt ] || fail "build wrote to stderr when it is not a terminal: $(cat err.txt)"
[ "$(cat out.txt)" = "voxapack: setup.exe: written, $(stat -c %s setup.exe) bytes, 1 features, 1 archives, 3 files" ] ||
  fail "success line: $(cat out.txt)"
"$voxapack" build product/product.toml -o set.exe --stub stub.exe --unicows unicows.dll --jobs 2 \
  --set product.version=2.1 --set 'product.company=Acme Ltd' > /dev/null
"$voxapack" extract set.exe instinfo.txt -o - | grep -q '^VOXASETUP,Cli,2.1,Acme Ltd,' || fail "--set or extract -o -"
[ ! -e ./- ] || fail "extract -o - wrote a file named -"
if "$voxapack" build product/product.toml -o none.exe --stub stub.exe --jobs many 2>err.txt; then fail "--jobs many"; fi
grep -q -- '--jobs "many" must be a number' err.txt || fail "--jobs: $(cat err.txt)"
"$voxapack" build product/product.toml -o again.exe --stub stub.exe --progress 2>progress.txt
grep -q "compressing: 100%, 1 of 1 archives" progress.txt || fail "no progress display: $(cat progress.txt)"
cmp setup.exe again.exe || fail "two builds differ"
"$voxapack" verify setup.exe > verify.txt
grep -q "ok (1 features, 1 archives, 3 files)" verify.txt || fail "verify summary: $(cat verify.txt)"

"$voxapack" list setup.exe > list.txt
grep -q "^0	5000	[0-9]*	instinfo.txt$" list.txt || fail "list: $(cat list.txt)"
for entry in filelist.zip 0-0.zip; do
  "$voxapack" extract setup.exe "$entry" -o "$entry"
  unzip -tq "$entry" >/dev/null || fail "unzip -t $entry"
done
unzip -l 0-0.zip > items.txt
grep -q " InstallDir/manual.txt$" items.txt || fail "item names: $(cat items.txt)"
if "$voxapack" extract setup.exe 9-9.zip 2>err.txt; then fail "extract of a missing entry"; fi
grep -q "9-9.zip" err.txt || fail "missing entry not named"

# A damaged archive fails verification with a message and exit code 1.
cp setup.exe bad.exe
offset=$(awk -F'\t' '$4 == "0-0.zip" { print $2 }' list.txt)
printf '\xff\xff\xff\xff' | dd of=bad.exe bs=1 seek=$((offset + 200)) conv=notrunc status=none
if "$voxapack" verify bad.exe 2>err.txt; then fail "damaged package verified"; fi
grep -q "voxapack: bad.exe: 0-0.zip" err.txt || fail "damage not named: $(cat err.txt)"

# A file without package gets one message, not the faults of entries it cannot have.
if "$voxapack" verify stub.exe 2>err.txt; then fail "plain stub verified"; fi
[ "$(cat err.txt)" = 'voxapack: stub.exe: no package: the file does not end with the "VOXASETUPDATA" trailer' ] ||
  fail "verify of a plain stub: $(cat err.txt)"

if "$voxapack" build product/product.toml -o none.exe --stub stub.exe --unicows unicows.dll --host "bad host" 2>err.txt
then fail "bad --host accepted"; fi
grep -q -- '--host "bad host" is not a host name' err.txt || fail "bad --host: $(cat err.txt)"
[ ! -e none.exe ] || fail "setup written despite a bad --host"

# Faults in the description name file and line, and nothing is written.
printf '[product]\nname = "A"\nversion = "1"\ncompany = "C"\ndirectory = "C:\\\\A"\nlanguages = ["Elvish"]\n' > product/bad.toml
if "$voxapack" build product/bad.toml -o none.exe --stub stub.exe 2>err.txt; then fail "bad description built"; fi
grep -q 'product/bad.toml:6: unknown language "Elvish"' err.txt || fail "description fault: $(cat err.txt)"
[ ! -e none.exe ] || fail "output written despite the fault"
if "$voxapack" build product/product.toml -o none.exe --stub missing.exe --unicows unicows.dll 2>err.txt; then
  fail "missing stub accepted"
fi
grep -q "missing.exe" err.txt || fail "missing stub not named"
cp stub.exe keep.exe
if "$voxapack" build product/product.toml -o keep.exe --stub keep.exe --unicows unicows.dll 2>err.txt; then
  fail "output over the stub accepted"
fi
cmp stub.exe keep.exe || fail "stub overwritten"
# SIGTERM during compression: the temporary folder goes and the build ends as
# the signal would have. The input grows until a build is caught while its
# temporary folder exists, however fast the machine.
mkdir -p slow/tree tmp
cat > slow/product.toml <<'TOML'
[product]
name = "Slow"
version = "1"
company = "Acme"
directory = '<ProgramFiles>\Slow'
[[feature]]
name = "Main"
  [[feature.files]]
  source = "tree"
TOML
caught=
for megabytes in 4 32 256; do
  head -c $((megabytes << 20)) /dev/urandom > slow/tree/noise.bin
  TMPDIR=$work/tmp "$voxapack" build slow/product.toml -o slow.exe --stub stub.exe --unicows unicows.dll --jobs 1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null && [ -z "$(ls tmp)" ]; do sleep 0.01; done
  if [ -n "$(ls tmp)" ]; then kill -TERM "$pid" 2>/dev/null || true; fi
  status=0
  wait "$pid" || status=$?
  # 0: the build ended before the signal came.
  [ "$status" -eq 0 ] || [ "$status" -eq 143 ] || fail "interrupted build exited with $status"
  if [ "$status" -eq 143 ]; then caught=yes; break; fi
  rm -f slow.exe
done
[ -n "$caught" ] || fail "no build was caught while compressing"
[ -z "$(ls tmp)" ] || fail "interrupted build left $(ls tmp)"
[ ! -e slow.exe ] && [ ! -e slow.exe.part ] || fail "interrupted build left a setup"
echo "voxapack command line: ok"
