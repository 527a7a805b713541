# Sourced by sign.sh and release.sh: the signing certificate's password, from ZKM_SIGN_PASSWORD or
# else asked for on the terminal (never echoed), and whether it opens the certificate.
#   sign_password CERT: sets ZKM_SIGN_PASSWORD, or fails with a message when there is no terminal
sign_password() {
    [ -z "${ZKM_SIGN_PASSWORD:-}" ] || return 0
    if ! { exec 4<>/dev/tty; } 2>/dev/null; then
        echo "$(basename "$0"): no password for $1: set ZKM_SIGN_PASSWORD or run in a terminal" >&2
        return 1
    fi
    printf 'Password of %s: ' "$1" >&4
    IFS= read -r -s ZKM_SIGN_PASSWORD <&4 || true
    printf '\n' >&4
    exec 4>&-
}

#   sign_password_opens CERT: whether ZKM_SIGN_PASSWORD opens the PKCS#12 file CERT. A file with the
#   older RC2-40 encryption, which many tools still export, opens with OpenSSL 3 only through its legacy
#   provider (osslsigncode loads it too), so that is tried when the default one fails.
sign_password_opens() {
    local legacy
    for legacy in "" -legacy; do
        # $legacy unquoted: nothing at all on the first round.
        if openssl pkcs12 -in "$1" -noout $legacy -passin fd:3 3< <(printf '%s' "$ZKM_SIGN_PASSWORD") 2>/dev/null; then
            return 0
        fi
    done
    return 1
}
