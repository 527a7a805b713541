#!/usr/bin/env bash
# Recovery benchmark (not part of the tests): one session of the real program through 50 renderer
# crashes and 10 browser exits, its private bytes and handles after each recovery and the time from
# each failure to the player shown again (scripts/bench/recovery.mjs). Needs the win64 build, with
# tools/process_usage.exe and tools/trust_test_ca.exe.
#   scripts/bench/recovery.sh [--cycles N]     (a cycle: 5 renderer crashes, then a browser exit)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. scripts/lib/test-env.sh
trap stop_test_env EXIT
start_display
start_wine
node scripts/bench/recovery.mjs "$@"
