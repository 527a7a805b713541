#!/usr/bin/env bash
# scripts/sign.sh with a throwaway self-signed code-signing certificate made here: osslsigncode
# accepts the signed program and installer, and refuses a copy with one byte changed; the password
# never shows, and a wrong one fails. The same certificate exported with the older RC2-40 encryption
# signs too, and scripts/release.sh accepts it, refuses a wrong password, and keeps the password out
# of the environment of everything it starts.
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
# What many tools still export: RC2-40 for the certificates, 3DES for the key.
openssl pkcs12 -export -legacy -inkey "$work/signer.key" -in "$work/signer.pem" -out "$work/legacy.p12" \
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

copy="$work/legacy-$(basename "$1")"
cp "$1" "$copy"
output=$(ZKM_SIGN_PASSWORD=$password "$root/scripts/sign.sh" "$work/legacy.p12" "$copy" 2>&1)
check "a legacy-encrypted certificate signs" verify "$copy"

# release.sh in a copy of the scripts whose dependency installation, cmake and openssl record the
# environment they were started with; cmake fails, so the release stops where the build would begin.
release="$work/release"
mkdir -p "$release/scripts/lib" "$release/bin" "$release/env"
cp "$root/scripts/release.sh" "$release/scripts/"
cp "$root/scripts/lib/sign-password.sh" "$release/scripts/lib/"
for name in cmake openssl; do
    real=$(command -v "$name") || real=false
    printf '#!/bin/sh\nenv >"%s/env/%s.$$"\n%s\n' "$release" "$name" \
        "$([ "$name" = cmake ] && echo 'exit 1' || echo "exec $real \"\$@\"")" >"$release/bin/$name"
    chmod +x "$release/bin/$name"
done
printf '#!/bin/sh\nenv >"%s/env/install-deps.$$"\n' "$release" >"$release/scripts/install-deps.sh"
chmod +x "$release/scripts/install-deps.sh"
run_release() { # run_release CERT PASSWORD: the release's output; its status in $status
    rm -f "$release/env/"*
    output=$(export ZKM_SIGN_PASSWORD="$2"; PATH="$release/bin:$PATH" setsid \
        "$release/scripts/release.sh" --player-host player.example --sign "$1" </dev/null 2>&1)
    status=$?
}
started() { compgen -G "$release/env/$1.*" >/dev/null; }
none_holds() { ! grep -rqF -e "ZKM_SIGN_PASSWORD" -e "$password" "$release/env/"; }
for certificate in signer legacy; do
    run_release "$work/$certificate.p12" "$password"
    check "release.sh with $certificate.p12 and its password goes on to the build" started cmake
    check "release.sh: $certificate.p12 is accepted" lacks "$output" "cannot be opened"
    check "release.sh: no program it starts gets the password, the dependency installation included" \
        eval 'started install-deps && started openssl && none_holds'
    run_release "$work/$certificate.p12" "not the $password"
    check "release.sh refuses a wrong password for $certificate.p12" \
        eval '[ $status -eq 1 ] && [[ "$output" == *"cannot be opened with that password"* ]] && ! started cmake'
    check "release.sh: a wrong password is not printed either" lacks "$output" "not the"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
