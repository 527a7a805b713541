#!/usr/bin/env bash
# Builds ZORVEK_KALMIRO_MUSIC.exe and shows it under Wine.
#   scripts/run.sh              the program built for a local sample player (samples/player, served over
#                               HTTPS on this machine), with the test engine drawing the page in the
#                               window: the probe finds the player and the window shows it. Without a
#                               display: a screenshot in build/screenshot.png, then the end. With one: the
#                               window stays until closed; links that leave the player are printed.
#   scripts/run.sh --dark       the same with Windows in dark app mode; without a display, screenshots of
#                               the window from its first appearance until the page's first frame are
#                               checked for white, and the first is saved in build/screenshot-starting.png.
#   scripts/run.sh --no-engine  the program as built by default, alone: Wine has no WebView2 runtime,
#                               so it asks the runtime question (a screenshot of it without a display).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mode=player
dark=
case "${1:-}" in
"") ;;
--dark) dark=1 ;;
--no-engine) mode=notice ;;
*)
    echo "usage: scripts/run.sh [--dark | --no-engine]" >&2
    exit 2
    ;;
esac
scripts/install-deps.sh
screenshot="$root/build/screenshot.png"

if [ "$mode" = notice ]; then
    cmake --preset win64 >/dev/null
    cmake --build --preset win64 --target ZORVEK_KALMIRO_MUSIC
    program="$root/build/win64/bin/ZORVEK_KALMIRO_MUSIC.exe"
    echo "built $program"

    # A prefix of the program's own, apart from the tests' and from ~/.wine.
    export ZKM_WINEPREFIX="$root/build/wineprefix-run"
    . scripts/lib/test-env.sh

    if [ -n "${DISPLAY:-}" ]; then
        set +e
        wine "$program"
        status=$?
        set -e
        echo "exit status $status"
        exit "$status"
    fi

    trap stop_test_env EXIT
    start_display
    start_wine
    wine "$program" &
    program_pid=$!
    # Wait for the first window (the notice or the main window), then let it settle.
    for _ in $(seq 1 60); do
        if xwininfo -root -children 2>/dev/null | grep -q 'ZORVEK KALMIRO MUSIC'; then
            break
        fi
        sleep 0.5
    done
    sleep 2
    /usr/bin/import -window root "$screenshot"
    echo "screenshot of what the program shows: $screenshot"
    wineserver -k >/dev/null 2>&1 || true
    wait "$program_pid" 2>/dev/null || true
    exit 0
fi

# The sample player's host: under the reserved .test domain, which never resolves, so the program can
# reach it only through the local proxy the driver gives it. A build tree of its own: the tests' build
# keeps the default host.
build="$root/build/run"
cmake --preset win64 -B "$build" -DZKM_PLAYER_HOST=sample-player.test >/dev/null
cmake --build "$build" -j2 --target ZORVEK_KALMIRO_MUSIC zkm_test_engine ui_tool trust_test_ca handler_stand_in rundll32
echo "built $build/bin/ZORVEK_KALMIRO_MUSIC.exe for the sample player at https://sample-player.test"

# A prefix of the run's own, apart from the tests' and from ~/.wine; the throwaway certificate of the
# sample player is trusted there only.
export ZKM_WINEPREFIX="$root/build/wineprefix-run"
. scripts/lib/test-env.sh
arguments=()
if [ -z "${DISPLAY:-}" ]; then
    start_display
    arguments=(--screenshot "$screenshot")
    if [ -n "$dark" ]; then
        arguments+=(--watch-start "$root/build/screenshot-starting.png")
    fi
fi
personalize='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'
restore() {
    # The driver put the recording rundll32.exe in the prefix's system folder: the system's goes back.
    wine "$build/tools/handler_stand_in.exe" restore </dev/null >/dev/null 2>&1 || true
    # The run's prefix is light again, as Wine makes it.
    if [ -n "$dark" ]; then
        wine reg delete "$personalize" /v AppsUseLightTheme /f </dev/null >/dev/null 2>&1 || true
    fi
    stop_test_env
}
trap restore EXIT
start_wine
# Wine draws the window's frame and caption itself: a virtual display has no window manager to do it.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
if [ -n "$dark" ]; then
    # Windows' dark app mode, as Settings sets it.
    wine reg add "$personalize" /v AppsUseLightTheme /t REG_DWORD /d 0 /f >/dev/null 2>&1
fi
set +e
ZKM_BUILD_DIR="$build" node scripts/lib/show_player.mjs "${arguments[@]}"
status=$?
set -e
echo "scripts/run.sh took ${SECONDS} s"
exit "$status"
