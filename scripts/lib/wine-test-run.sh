#!/usr/bin/env bash
# How ctest starts a Windows test program: under Wine, with Wine's own diagnostics off. Now and then, on
# a loaded machine, Wine fails to start a process at all: it ends with a failure before writing a byte.
# Such a run is started once more. Every test program prints as it starts, so a test that really ran and
# failed is never retried. The output streams through as it comes, so a test that hangs still shows it.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
run() {
    WINEDEBUG=-all wine "$@" </dev/null | tee "$out"
    return "${PIPESTATUS[0]}"
}
run "$@"
status=$?
if [ "$status" -ne 0 ] && [ ! -s "$out" ]; then
    echo "wine-test-run: $1 ended with status $status before writing anything; started once more" >&2
    run "$@"
    status=$?
fi
exit "$status"
