#!/usr/bin/env bash
# Start-up benchmark (scripts/bench/startup.mjs) on a virtual display with the test Wine prefix.
# Expects the win64 build (cmake --build --preset win64). Arguments go to the script (--runs N).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. scripts/lib/test-env.sh
trap stop_test_env EXIT
start_display && start_wine || exit 1
node scripts/bench/startup.mjs "$@"
