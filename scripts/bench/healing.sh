#!/usr/bin/env bash
# Healing benchmark (not part of the tests): the time from each engine failure to the player shown
# again, and from the player server answering again to the fallback page turned into the player
# (scripts/bench/healing.mjs). Needs the win64 build.
#   scripts/bench/healing.sh [--runs N]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. scripts/lib/test-env.sh
trap stop_test_env EXIT
start_display
start_wine
node scripts/bench/healing.mjs "$@"
