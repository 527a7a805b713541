#!/usr/bin/env bash
# How ctest starts a Windows test program: under Wine, with Wine's own diagnostics off.
#   wine-test-run.sh EXIT_STATUS_EXE PROGRAM [ARGUMENTS...]
#
# The program runs under exit_status.exe (tests/tools/exit_status.cpp), and its status is the exit code
# Windows gives for it. Wine's own status is not: under load, Wine's server kills the Unix process of a
# program that has already ended with SIGKILL when it is slow to leave, and the shell then sees 137 for
# a program that passed. Until exit_status.exe is built (a build of one test only), the program runs
# alone under Wine.
#
# Now and then, on a loaded machine, Wine fails to start a process at all: it ends with a failure before
# writing a byte. Such a run is started once more. Every test program prints as it starts, so a test
# that really ran and failed is never retried. The output streams through as it comes, so a test that
# hangs still shows it.
launcher=$1
shift
out=$(mktemp)
status_file=$(mktemp)
trap 'rm -f "$out" "$status_file"' EXIT

# A Unix path as Windows names it: Wine's Z: drive is the root.
windows_path() {
    local path=$1
    [[ $path == /* ]] && path="Z:${path//\//\\}"
    printf '%s' "$path"
}

run() {
    : >"$status_file"
    if [ -f "$launcher" ]; then
        local program
        program=$(windows_path "$1")
        shift
        WINEDEBUG=-all wine "$launcher" "$(windows_path "$status_file")" "$program" "$@" </dev/null | tee "$out"
    else
        WINEDEBUG=-all wine "$@" </dev/null | tee "$out"
    fi
    local wine_status=${PIPESTATUS[0]}
    if [ -s "$status_file" ]; then
        code=$(<"$status_file")
    else
        code=$wine_status
    fi
}

run "$@"
if [ "$code" != 0 ] && [ ! -s "$out" ]; then
    echo "wine-test-run: $1 ended with status $code before writing anything; started once more" >&2
    run "$@"
fi
# A Windows exit code may be larger than a Unix status can carry.
if [ "$code" -gt 255 ] 2>/dev/null; then
    echo "wine-test-run: $1 ended with exit code $code" >&2
    exit 1
fi
exit "$code"
