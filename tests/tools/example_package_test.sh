#!/usr/bin/env bash
# The example product built with the real stub and unicows.dll: verified,
# checked with Info-ZIP's unzip, reproducible, web folder and web slots.
# Arguments: VOXAPACK EXAMPLE_DIR STUB UNICOWS DEFAULT_HOST [KEEP_DIR]; with
# KEEP_DIR the setup, its file list and its archives are left there for the
# Windows-side tests.
set -euo pipefail
voxapack=$1 example=$2 stub=$3 unicows=$4 host=$5 keep=${6:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$voxapack" ] || fail "no native voxapack at $voxapack (build the native tree first)"

"$voxapack" build "$example/product.toml" -o "$work/setup.exe" --stub "$stub" --unicows "$unicows"
"$voxapack" build "$example/product.toml" -o "$work/again.exe" --stub "$stub" --unicows "$unicows"
cmp "$work/setup.exe" "$work/again.exe" || fail "two builds of the example differ"
"$voxapack" verify "$work/setup.exe" > "$work/verify.txt" || fail "verify"
grep -q "ok (3 features, 7 archives, 10 files)" "$work/verify.txt" || fail "summary: $(cat "$work/verify.txt")"

# The image in front of the package is the stub, unchanged.
"$voxapack" list "$work/setup.exe" > "$work/list.txt"
size=$(stat -c %s "$stub")
grep -q "^0	$size	" "$work/list.txt" || fail "slot 0 is not right after the stub"
cmp -n "$size" "$stub" "$work/setup.exe" || fail "stub bytes changed"

cut -f4 "$work/list.txt" | grep '\.zip$' > "$work/zips.txt"
[ "$(grep -c -- '-' "$work/zips.txt")" -eq 7 ] || fail "expected 7 component archives"
while read -r entry; do
  "$voxapack" extract "$work/setup.exe" "$entry" -o "$work/$entry"
  unzip -tq "$work/$entry" > /dev/null || fail "unzip -t $entry"
done < "$work/zips.txt"
unzip -l "$work/filelist.zip" > "$work/filelist.lst"
grep -q " unicows.dll$" "$work/filelist.lst" || fail "filelist.zip without unicows.dll"
unzip -p "$work/filelist.zip" unicows.dll | cmp - "$unicows" || fail "unicows.dll differs"
unzip -p "$work/filelist.zip" filelist.txt > "$work/filelist.txt"
grep -q $'^#0,Programme\\[FR\\]|Program,1,-1,0\r$' "$work/filelist.txt" || fail "feature line"
[ "$(grep -c '^\$1,' "$work/filelist.txt")" -ge 2 ] || fail "the samples travel in one archive"
"$voxapack" extract "$work/setup.exe" instinfo.txt -o "$work/instinfo.txt"
grep -q "^VOXASETUP,Voxa Demo,1.0,Voxa Example Company,<ProgramFiles>\\\\Voxa Demo,$(stat -c %s "$work/filelist.zip"),,,32764" \
  "$work/instinfo.txt" || fail "instinfo.txt: $(cat "$work/instinfo.txt")"

# Web mode: the same entries as files, the stub without package.
"$voxapack" build "$example/product.toml" -o "$work/websetup.exe" --web "$work/web" --stub "$stub" --unicows "$unicows" \
  --host 127.0.0.1:8123 --path /voxa/demo/
"$voxapack" verify "$work/web" --setup "$work/websetup.exe" > /dev/null || fail "web folder or its digests"
# The web folder's filelist.zip carries the same file list and the entries' digests.
unzip -p "$work/web/filelist.zip" filelist.txt | cmp - "$work/filelist.txt" || fail "web filelist.txt differs"
unzip -p "$work/web/filelist.zip" webdigests.txt > "$work/webdigests.txt" || fail "web filelist.zip: no webdigests.txt"
while read -r entry; do
  grep -q "^$entry,$(stat -c %s "$work/web/$entry"),$(sha256sum "$work/web/$entry" | cut -d' ' -f1)\$" \
    "$work/webdigests.txt" || fail "webdigests.txt: $entry"
done < <(grep -- - "$work/zips.txt")
# Without --host the setup keeps the stub's host, and is told so.
"$voxapack" build "$example/product.toml" -o "$work/defaulthost.exe" --web "$work/web2" --stub "$stub" \
  --unicows "$unicows" > /dev/null 2> "$work/warning.txt"
grep -q "defaulthost.exe: downloads from the stub's default host $host; give --host" "$work/warning.txt" ||
  fail "no warning about the default host: $(cat "$work/warning.txt")"
[ "$(stat -c %s "$work/websetup.exe")" -eq "$size" ] || fail "web stub carries more than the stub"
digests="$(sha256sum "$work/web/instinfo.txt" | cut -d' ' -f1)"
printf -v expected 'host 127.0.0.1:8123\npath /voxa/demo/\ndigests instinfo.txt %s\n        filelist.zip %s' \
  "$digests" "$(sha256sum "$work/web/filelist.zip" | cut -d' ' -f1)"
[ "$("$voxapack" set-web "$work/websetup.exe")" = "$expected" ] || fail "web slots: $("$voxapack" set-web "$work/websetup.exe")"
printf -v expected 'host %s\npath /dlpak/\ndigests none (the setup checks none of its downloads)' "$host"
[ "$("$voxapack" set-web "$stub")" = "$expected" ] || fail "default web slots: $("$voxapack" set-web "$stub")"
if "$voxapack" set-web "$work/websetup.exe" --path nodelimiters 2> /dev/null; then fail "bad path accepted"; fi
# set-web on a setup with its package changes the two slots and nothing else.
cp "$work/setup.exe" "$work/hosted.exe"
"$voxapack" set-web "$work/hosted.exe" --host example.org --path /other/
[ "$("$voxapack" set-web "$work/hosted.exe" | head -2)" = $'host example.org\npath /other/' ] || fail "set-web on a setup"
[ "$(cmp -l "$work/setup.exe" "$work/hosted.exe" | wc -l)" -le 8192 ] || fail "set-web changed more than its slots"
cmp -i "$size" "$work/setup.exe" "$work/hosted.exe" || fail "set-web changed the package"
"$voxapack" verify "$work/hosted.exe" > /dev/null || fail "setup after set-web"
if [ -n "$keep" ]; then
  rm -rf "$keep" && mkdir -p "$keep"
  cp "$work/setup.exe" "$work/filelist.txt" "$work/instinfo.txt" "$keep/"
  while read -r entry; do cp "$work/$entry" "$keep/"; done < "$work/zips.txt"
fi
echo "example package: ok"
