#!/usr/bin/env bash
# Signed setups: voxapack --sign (certificate and key, PKCS#12 with the
# password from a variable or a file) and a setup signed with osslsigncode
# after an unsigned build; osslsigncode accepts both with the test CA, voxapack
# still finds the package and tells signed from unsigned, and a changed byte
# is caught. With KEEP_DIR the signed setup is left there for the Wine tests.
# Arguments: VOXAPACK EXAMPLE_DIR STUB UNICOWS [KEEP_DIR]
set -euo pipefail
voxapack=$1 example=$2 stub=$3 unicows=$4 keep=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
build() { "$voxapack" build "$example/product.toml" --stub "$stub" --unicows "$unicows" --no-progress "$@"; }

# A self-signed code-signing certificate, made for this run.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=VOXASETUP test signer" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
openssl pkcs12 -export -out "$work/id.p12" -inkey "$work/key.pem" -in "$work/cert.pem" -passout pass:t0p-secret
echo "t0p-secret" > "$work/password.txt"

build -o "$work/unsigned.exe"
build -o "$work/pem.exe" --sign-cert "$work/cert.pem" --sign-key "$work/key.pem"
VOXA_SIGN_PASSWORD=t0p-secret build -o "$work/p12.exe" --sign-pkcs12 "$work/id.p12" --sign-password-env VOXA_SIGN_PASSWORD
build -o "$work/p12file.exe" --sign-pkcs12 "$work/id.p12" --sign-password-file "$work/password.txt"
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 -in "$work/unsigned.exe" \
  -out "$work/direct.exe" > /dev/null

for setup in pem p12 p12file direct; do
  osslsigncode verify -CAfile "$work/cert.pem" -in "$work/$setup.exe" > "$work/$setup.verify" 2>&1 ||
    fail "osslsigncode rejects $setup.exe: $(tail -3 "$work/$setup.verify")"
  "$voxapack" verify "$work/$setup.exe" > "$work/$setup.ours" || fail "voxapack verify $setup.exe: $(cat "$work/$setup.ours")"
  grep -q "ok (3 features, 7 archives, 10 files)" "$work/$setup.ours" || fail "$setup.exe: package not found"
  grep -q "^signature: signed" "$work/$setup.ours" || fail "$setup.exe not seen as signed"
  # The package bytes in front of the table are those of the unsigned build.
  cmp -s <("$voxapack" extract "$work/$setup.exe" filelist.zip -o -) \
         <("$voxapack" extract "$work/unsigned.exe" filelist.zip -o -) || fail "$setup.exe: filelist.zip differs"
done
"$voxapack" verify "$work/unsigned.exe" | grep -q "^signature: unsigned" || fail "unsigned.exe not seen as unsigned"

# A byte changed after signing.
cp "$work/pem.exe" "$work/tampered.exe"
printf '\x7f' | dd of="$work/tampered.exe" bs=1 seek=4000 conv=notrunc status=none
if "$voxapack" verify "$work/tampered.exe" > /dev/null 2> "$work/tampered.err"; then fail "a changed byte passed"; fi
grep -q "message digest does not match" "$work/tampered.err" || fail "tamper message: $(cat "$work/tampered.err")"

# A wrong password signs nothing and leaves no setup behind; a key alone is refused before building.
if VOXA_SIGN_PASSWORD=wrong build -o "$work/wrong.exe" --sign-pkcs12 "$work/id.p12" \
     --sign-password-env VOXA_SIGN_PASSWORD 2> "$work/wrong.err"; then fail "a wrong password signed"; fi
[ ! -e "$work/wrong.exe" ] && [ ! -e "$work/wrong.exe.signed.part" ] || fail "a failed signing left a file"
grep -q "wrong.exe: cannot be signed" "$work/wrong.err" || fail "wrong password message: $(cat "$work/wrong.err")"
if build -o "$work/half.exe" --sign-key "$work/key.pem" 2> "$work/half.err"; then fail "a key without certificate"; fi
grep -q "go together" "$work/half.err" || fail "half options message: $(cat "$work/half.err")"
[ ! -e "$work/half.exe" ] || fail "refused options still built"

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  cp "$work/pem.exe" "$keep/signed.exe"
  cp "$work/cert.pem" "$keep/ca.pem"
fi
echo "signed setups: ok"
