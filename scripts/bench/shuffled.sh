#!/usr/bin/env bash
# Shuffled runs (not a test): end-to-end files run once for each seed of the stand-in engine's shuffle
# (ZKM_ENGINE_SHUFFLE_SEED: each delay the documentation leaves open, of completions and of events whose
# order is not promised, gets a draw of that seed added), and the Windows engine tests with it. Writes a
# table of each seed's outcome and time to docs/bench/shuffled.md, each failure with its seed and the
# tests that failed; replay one with ZKM_ENGINE_SHUFFLE_SEED=N and the same file. Needs the win64 build.
#   scripts/bench/shuffled.sh [--seeds FIRST-LAST] [--bounds script:0,event:80] [--out FILE.md]
#                             [FILE.test.mjs ...]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
first=1
last=10
bounds=""
out="$root/docs/bench/shuffled.md"
files=()
while [ $# -gt 0 ]; do
    case "$1" in
    --seeds) first=${2%-*}; last=${2#*-}; shift 2 ;;
    --bounds) bounds=$2; shift 2 ;;
    --out) out=$(realpath -m "$2"); shift 2 ;;
    *) files+=("$1"); shift ;;
    esac
done
[ ${#files[@]} -gt 0 ] || files=(harness.test.mjs startup.test.mjs window.test.mjs healing.test.mjs)
. scripts/lib/test-env.sh
trap stop_test_env EXIT
start_display
start_wine
logs="$root/build/logs/shuffled"
mkdir -p "$logs"
rows=""
failures=""
total_passed=0
total_failed=0
for seed in $(seq "$first" "$last"); do
    export ZKM_ENGINE_SHUFFLE_SEED=$seed
    export ZKM_ENGINE_SHUFFLE_BOUNDS=$bounds
    log="$logs/seed-$seed.tap"
    start=$(date +%s)
    (cd tests/e2e && node --test --test-reporter=tap --test-concurrency=1 "${files[@]}") >"$log" 2>&1
    ctest --preset win64 -R '^engine_test\.' --output-on-failure >"$logs/seed-$seed.ctest" 2>&1
    engine_status=$?
    seconds=$(($(date +%s) - start))
    passed=$(grep -E '^# pass [0-9]+' "$log" | tail -n 1 | awk '{print $3}')
    failed=$(grep -E '^# fail [0-9]+' "$log" | tail -n 1 | awk '{print $3}')
    engine_failed=$(grep -Eo '[0-9]+ tests failed' "$logs/seed-$seed.ctest" | awk '{print $1}')
    [ "$engine_status" = 0 ] && engine_failed=0
    passed=${passed:-0}
    failed=${failed:-1}
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed + ${engine_failed:-1}))
    rows+="| $seed | $passed | $failed | ${engine_failed:-1} | $seconds |"$'\n'
    if [ "$failed" != 0 ]; then
        names=$(grep -E '^ *not ok' "$log" | sed -E 's/^ *not ok [0-9]+ - //' | paste -sd ';' -)
        failures+="- seed $seed: $names"$'\n'
    fi
    if [ "${engine_failed:-1}" != 0 ]; then
        failures+="- seed $seed, engine_test: $(grep -E '^\s+[0-9]+ - ' "$logs/seed-$seed.ctest" | paste -sd ';' -)"$'\n'
    fi
    echo "seed $seed: $passed passed, $failed failed, engine tests failed: ${engine_failed:-1} (${seconds} s)"
done
{
    echo "# Shuffled runs, $(date -u +%Y-%m-%d)"
    echo
    echo "\`scripts/bench/shuffled.sh --seeds $first-$last${bounds:+ --bounds $bounds} ${files[*]}\` on the build machine"
    echo "(Wine, Debian's Chromium headless, the stand-in engine). Each seed runs the end-to-end files above and"
    echo "\`engine_test\` with \`ZKM_ENGINE_SHUFFLE_SEED\` set${bounds:+ and \`ZKM_ENGINE_SHUFFLE_BOUNDS=$bounds\`}."
    echo
    echo "| seed | e2e passed | e2e failed | engine_test failed | seconds |"
    echo "|---|---|---|---|---|"
    printf '%s' "$rows"
    echo
    echo "In all: $total_passed passed, $total_failed failed."
    echo
    if [ -n "$failures" ]; then
        echo "Failures (replay with \`ZKM_ENGINE_SHUFFLE_SEED=N\`; logs in build/logs/shuffled/):"
        echo
        printf '%s' "$failures"
    else
        echo "No failures."
    fi
} >"$out.new"
# The notes kept by hand below the marker stay.
if [ -f "$out" ] && grep -q '^<!-- notes -->' "$out"; then
    sed -n '/^<!-- notes -->/,$p' "$out" >>"$out.new"
fi
mv "$out.new" "$out"
echo "written: $out"
