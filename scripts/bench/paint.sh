#!/usr/bin/env bash
# Painting benchmark (scripts/bench/paint.mjs) on a virtual display with the test Wine prefix: the
# time from a page change to the program's window, and the frames per second while the sample
# player's tone plays. Expects the win64 build (the program, the test engine and the test tools).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. scripts/lib/test-env.sh
trap stop_test_env EXIT
start_display && start_wine || exit 1
node scripts/bench/paint.mjs "$@"
