#!/usr/bin/env bash
# Signs Windows executables in place with the operator's code-signing certificate (Authenticode,
# SHA-256) through Debian's osslsigncode.
#   scripts/sign.sh CERT.p12 FILE.exe...
# The PKCS#12 file's password comes from ZKM_SIGN_PASSWORD, or else from a prompt on the terminal; it
# never goes on a command line (osslsigncode reads it from a pipe) and is never printed. A time stamp
# is added only when ZKM_SIGN_TIMESTAMP_URL names an RFC 3161 time-stamp server (it needs the network).
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 CERT.p12 FILE.exe..." >&2
    exit 2
fi
certificate=$1
shift
if [ ! -r "$certificate" ]; then
    echo "sign.sh: cannot read the certificate file $certificate" >&2
    exit 2
fi
if ! command -v osslsigncode >/dev/null; then
    echo "sign.sh: osslsigncode is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
fi

. "$(dirname "$0")/lib/sign-password.sh"
sign_password "$certificate" || exit 1
password=$ZKM_SIGN_PASSWORD
# Kept out of the environment of every program started from here on.
unset ZKM_SIGN_PASSWORD

timestamp=()
if [ -n "${ZKM_SIGN_TIMESTAMP_URL:-}" ]; then
    timestamp=(-ts "$ZKM_SIGN_TIMESTAMP_URL")
fi

for file in "$@"; do
    signed="$file.signing"
    # printf is a shell builtin: the password reaches osslsigncode through a pipe only. Its output is
    # kept back unless it fails, and then shown without any line holding the password.
    if ! output=$(osslsigncode sign -pkcs12 "$certificate" -readpass <(printf '%s' "$password") -h sha256 \
        -n "ZORVEK KALMIRO MUSIC" "${timestamp[@]}" -in "$file" -out "$signed" 2>&1); then
        rm -f "$signed"
        echo "sign.sh: signing $file failed:" >&2
        # Filtered in the shell itself: no program gets the password as an argument.
        while IFS= read -r line; do
            [[ -n "$password" && "$line" == *"$password"* ]] || printf '%s\n' "$line"
        done <<<"$output" >&2
        exit 1
    fi
    mv -f "$signed" "$file"
    echo "signed $file"
done
