# Sourced by sign.sh and release.sh: the signing certificate's password, from ZKM_SIGN_PASSWORD or
# else asked for on the terminal (never echoed).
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
