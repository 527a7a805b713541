#!/usr/bin/env bash
# The house format (.clang-format) over every tracked C++ file, with one pinned clang-format so that every
# machine formats alike.
#   scripts/format.sh           reformats the files in place
#   scripts/format.sh --check   changes nothing; lists the files that differ and fails when there are any
# The check ends with "1 passed, 0 failed" or "0 passed, 1 failed": it is one test, over every file.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
formatter=clang-format-16
if ! command -v "$formatter" >/dev/null; then
    echo "$formatter is missing (scripts/install-deps.sh installs it)" >&2
    echo "0 passed, 1 failed"
    exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.hpp.in' | grep -v '^tests/e2e/node_modules/')
if [ "${1:-}" != --check ]; then
    "$formatter" -i --style=file "${files[@]}"
    exit $?
fi
differing=0
for file in "${files[@]}"; do
    if ! "$formatter" --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
        differing=$((differing + 1))
        echo "not formatted: $file (scripts/format.sh reformats it)"
    fi
done
echo "${#files[@]} files, $differing not in the house format"
if [ "$differing" -eq 0 ]; then
    echo "1 passed, 0 failed"
else
    echo "0 passed, 1 failed"
fi
[ "$differing" -eq 0 ]
