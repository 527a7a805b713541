#!/usr/bin/env bash
# scripts/sign.sh with a throwaway self-signed code-signing certificate made here: osslsigncode
# accepts the signed program and installer, and refuses a copy with one byte changed; the password
# never shows, and a wrong one fails.
#   sign_test.sh WORK_DIR FILE.exe...     Ends with "N passed, M failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
shift
passed=0
failed=0
not() { ! "$@"; }
lacks() { [[ "$1" != *"$2"* ]]; }
check() {
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); echo "ok - $what"; else failed=$((failed + 1)); echo "not ok - $what"; fi
}

rm -rf "$work"
mkdir -p "$work"
password="throwaway \"pass\" $RANDOM$RANDOM"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -sha256 -subj "/CN=ZKM throwaway signer $(date +%s)" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" \
    -keyout "$work/signer.key" -out "$work/signer.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/signer.key" -in "$work/signer.pem" -out "$work/signer.p12" \
    -passout fd:3 3< <(printf '%s' "$password")

verify() { osslsigncode verify -CAfile "$work/signer.pem" -in "$1" >"$1.verify" 2>&1; }

for original in "$@"; do
    name=$(basename "$original")
    copy="$work/$name"
    cp "$original" "$copy"
    output=$(ZKM_SIGN_PASSWORD=$password "$root/scripts/sign.sh" "$work/signer.p12" "$copy" 2>&1)
    check "$name: signed" [ $? -eq 0 ]
    check "$name: the password is not printed" lacks "$output" "$password"
    check "$name: the signature verifies" verify "$copy"
    check "$name: SHA-256 digests" grep -qi 'sha256' "$copy.verify"
    tampered="$work/tampered-$name"
    cp "$copy" "$tampered"
    # One byte in the middle of the file's code, which the signature covers.
    offset=$(($(stat -c %s "$tampered") / 2))
    byte=$(od -An -tu1 -j "$offset" -N1 "$tampered" | tr -d ' ')
    printf "\\x$(printf %02x $(((byte + 1) % 256)))" | dd of="$tampered" bs=1 seek="$offset" conv=notrunc 2>/dev/null
    check "$name: a copy with one byte changed is refused" not verify "$tampered"
done

copy="$work/wrong-password.exe"
cp "$1" "$copy"
output=$(ZKM_SIGN_PASSWORD="not the $password" "$root/scripts/sign.sh" "$work/signer.p12" "$copy" 2>&1)
check "a wrong password fails" [ $? -ne 0 ]
check "and leaves the file as it was" cmp -s "$1" "$copy"
check "without printing the password tried" lacks "$output" "not the"
output=$(env -u ZKM_SIGN_PASSWORD setsid "$root/scripts/sign.sh" "$work/signer.p12" "$copy" </dev/null 2>&1)
check "no password and no terminal: refused" [ $? -ne 0 ]

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
