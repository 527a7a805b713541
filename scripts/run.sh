#!/usr/bin/env bash
# Builds ZORVEK_KALMIRO_MUSIC.exe and runs it under Wine. Without a display it runs the program on a
# virtual one, saves a screenshot of what the program shows to build/screenshot.png, and ends it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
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
screenshot="$root/build/screenshot.png"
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
