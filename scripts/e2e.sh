#!/usr/bin/env bash
# The end-to-end suite: Node's test runner over tests/e2e/**/*.test.mjs, one file at a time. Expects
# the win64 build and the environment of scripts/lib/test-env.sh (a display, the test Wine prefix).
# Ends with "N passed, M failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/tests/e2e"
mapfile -t files < <(find . -name node_modules -prune -o -name '*.test.mjs' -print | sort)
if [ ${#files[@]} -eq 0 ]; then
    echo "0 passed, 0 failed"
    exit 0
fi
# One shuffled run: the stand-in engine adds to each delay the documentation leaves open (completions,
# events without a promised order) a draw from this seed. The driver prints it with each test; replay a
# run with ZKM_ENGINE_SHUFFLE_SEED=N scripts/e2e.sh, or run without it with ZKM_ENGINE_SHUFFLE_SEED=.
# scripts/bench/shuffled.sh runs many seeds.
export ZKM_ENGINE_SHUFFLE_SEED=${ZKM_ENGINE_SHUFFLE_SEED-1218}
echo "engine shuffle seed: ${ZKM_ENGINE_SHUFFLE_SEED:-off}"
log="$root/build/logs/e2e-tap.log"
mkdir -p "$(dirname "$log")"
node --test --test-reporter=tap --test-concurrency=1 "${files[@]}" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
# The driver put the recording stand-in in place of the prefix's rundll32.exe: put the system's back.
wine "${ZKM_BUILD_DIR:-$root/build/win64}/tools/handler_stand_in.exe" restore </dev/null >/dev/null 2>&1 || true
# And the taskbar stand-in in place of Wine's taskbar list: Wine's back.
taskbar_stand_in="${ZKM_BUILD_DIR:-$root/build/win64}/tools/taskbar_stand_in.dll"
wine regsvr32 /u /s "Z:${taskbar_stand_in//\//\\}" </dev/null >/dev/null 2>&1 || true
passed=$(grep -E '^# pass [0-9]+' "$log" | tail -n 1 | awk '{print $3}')
failed=$(grep -E '^# fail [0-9]+' "$log" | tail -n 1 | awk '{print $3}')
if [ "${failed:-1}" != 0 ] && [ -n "$ZKM_ENGINE_SHUFFLE_SEED" ]; then
    echo "replay with ZKM_ENGINE_SHUFFLE_SEED=$ZKM_ENGINE_SHUFFLE_SEED"
fi
echo "${passed:-0} passed, ${failed:-1} failed"
exit "$status"
