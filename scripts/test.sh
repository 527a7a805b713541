#!/usr/bin/env bash
# Runs every test suite: native unit tests, the Windows tests under Wine, the fuzzers and the
# end-to-end tests. Installs what is missing first. The last line is "N passed, M failed" for all
# suites together; the exit status is non-zero when anything failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if ! scripts/install-deps.sh; then
    echo "0 passed, 1 failed"
    exit 1
fi

. scripts/lib/test-env.sh
trap stop_test_env EXIT
mkdir -p build/logs

total_passed=0
total_failed=0

# Adds the counts of a suite's output: ctest's summary line, or a "N passed, M failed" line.
add_counts() {
    local log=$1 line
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -n "$line" ]; then
        local failed total
        failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
        total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
        total_passed=$((total_passed + total - failed))
        total_failed=$((total_failed + failed))
        return
    fi
    line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)
    if [ -n "$line" ]; then
        total_passed=$((total_passed + $(cut -d' ' -f1 <<<"$line")))
        total_failed=$((total_failed + $(cut -d' ' -f3 <<<"$line")))
        return
    fi
    total_failed=$((total_failed + 1))
}

# run_suite NAME COMMAND...: runs a suite, keeps its output in build/logs/NAME.log, adds its counts.
run_suite() {
    local name=$1
    shift
    local log="build/logs/$name.log" start=$SECONDS
    echo "== $name"
    "$@" >"$log" 2>&1
    local status=$?
    grep -E -A40 'FAILED|Failed|Error|error:|not ok' "$log" | head -n 80
    local before=$total_failed
    add_counts "$log"
    # A suite that failed without saying how many tests failed counts as one failure.
    if [ $status -ne 0 ] && [ $total_failed -eq $before ]; then
        total_failed=$((total_failed + 1))
    fi
    echo "   $(tail -n 1 "$log") ($((SECONDS - start)) s, exit $status, log $log)"
}

build_and_test() {
    local preset=$1
    cmake --preset "$preset" && cmake --build --preset "$preset" && ctest --preset "$preset"
}

run_suite format scripts/format.sh --check
run_suite native build_and_test native
[ -x scripts/fuzz.sh ] && run_suite fuzz scripts/fuzz.sh

# The reference suites (Microsoft's WebView2 SDK) are part of the windows suite when the SDK is restored.
[ -d build/sdk/microsoft.web.webview2 ] ||
    echo "skipped: reference suites (Microsoft's WebView2 SDK is not restored: dotnet is absent)"

if start_display && start_wine; then
    run_suite windows build_and_test win64
    [ -x scripts/e2e.sh ] && run_suite e2e scripts/e2e.sh
else
    echo "no virtual display or Wine prefix: the Windows suites cannot run"
    total_failed=$((total_failed + 1))
fi

echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
