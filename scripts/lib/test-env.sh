# Sourced by the scripts: a virtual display, a Wine prefix of the build's own with its server kept alive,
# and guards that keep tests from reaching a real browser. Call stop_test_env when done.

root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}

export WINEPREFIX="${ZKM_WINEPREFIX:-$root/build/wineprefix}"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

zkm_xvfb_pid=""

# Starts Xvfb on a free display number and exports DISPLAY.
start_display() {
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    zkm_xvfb_pid=$!
    local number
    read -r -t 20 number <"$fifo" || true
    rm -f "$fifo"
    if [ -z "${number:-}" ]; then
        echo "Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=":$number"
}

# Creates the prefix when missing and keeps its wineserver running until stop_test_env.
start_wine() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >/dev/null 2>&1 || true
        wineserver -w
    fi
    wineserver -p
    # The first program of a fresh server starts Wine's services, which inherit its output handles and
    # keep them open: start them here, on /dev/null, so no test's output pipe stays open after it.
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
    # Under Wine the system's URL handler runs the host's xdg-open: a guard comes first on PATH, so a
    # test that reached the real handler would start no browser.
    local guard="$root/build/guard-bin"
    mkdir -p "$guard"
    cat >"$guard/xdg-open" <<'GUARD'
#!/bin/sh
echo "$*" >>"${ZKM_XDG_OPEN_LOG:-/dev/null}"
exit 0
GUARD
    chmod +x "$guard/xdg-open"
    export PATH="$guard:$PATH"
}

stop_test_env() {
    wineserver -k >/dev/null 2>&1 || true
    if [ -n "$zkm_xvfb_pid" ]; then
        kill "$zkm_xvfb_pid" >/dev/null 2>&1 || true
        wait "$zkm_xvfb_pid" 2>/dev/null || true
        zkm_xvfb_pid=""
    fi
}
