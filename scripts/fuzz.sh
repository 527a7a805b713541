#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz/ natively with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build/fuzz, and runs each for a bounded time from its committed seed
# corpus (tests/fuzz/corpus/<target>). New inputs go to build/fuzz/corpus/<target>; a crashing input is
# kept in build/fuzz/crash-<target>-*. The last line is "N passed, M failed", one count per target.
#
#   scripts/fuzz.sh                 every target, ZKM_FUZZ_SECONDS (default 25) seconds each
#   ZKM_FUZZ_SECONDS=600 scripts/fuzz.sh url_fuzz    one target, ten minutes
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=${ZKM_FUZZ_SECONDS:-25}
out=build/fuzz
mkdir -p "$out"

# The portable sources the targets exercise (none of them needs std::expected, which clang's pairing
# with this libstdc++ lacks).
sources=(platform/url.cpp links/accepted_url.cpp links/command_line.cpp)
flags=(-std=c++2b -O1 -g -I. -Wall -Wextra -Werror -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=all -fno-omit-frame-pointer)

targets=()
if [ $# -gt 0 ]; then
    targets=("$@")
else
    for source in tests/fuzz/*_fuzz.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

passed=0
failed=0
for target in "${targets[@]}"; do
    echo "== $target"
    if ! clang++ "${flags[@]}" "tests/fuzz/$target.cpp" "${sources[@]}" -o "$out/$target"; then
        echo "$target: build failed"
        failed=$((failed + 1))
        continue
    fi
    corpus="$out/corpus/${target%_fuzz}"
    mkdir -p "$corpus"
    if "$out/$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$out/crash-$target-" \
        "$corpus" "tests/fuzz/corpus/${target%_fuzz}" 2>"$out/$target.log"; then
        grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$out/$target.log" | tr '\n' ' '
        echo
        passed=$((passed + 1))
    else
        tail -n 40 "$out/$target.log"
        echo "$target: failed (log $out/$target.log)"
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
