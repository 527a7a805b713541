#!/usr/bin/env bash
# Benchmark (not part of the tests): the host side's handling of page messages from 64 KiB to 16 MiB,
# natively with -O2; then the same handling in the Windows build (MinGW-w64, -O2, run under Wine in the
# build's test prefix) at 64 and 256 KiB, since the shipped program converts numbers with MinGW's own
# run time, not glibc's. Needs the native build's configure step (for the embedded page scripts).
#   scripts/bench/decode.sh [max-KiB-for-the-members-shape]
# ZKM_BENCH_WINDOWS=0 leaves out the Windows build.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
[ -f build/native/generated/page/page_script_sources.hpp ] || cmake --preset native >/dev/null
mkdir -p build/bench
sources=(tests/bench/bridge_decode_bench.cpp page/bridge.cpp page/page_scripts.cpp)
g++ -std=c++23 -O2 -DNDEBUG -I. -Ibuild/native/generated "${sources[@]}" -o build/bench/bridge_decode_bench
echo "native build (GCC, glibc):"
build/bench/bridge_decode_bench "$@"

[ "${ZKM_BENCH_WINDOWS:-1}" = 0 ] && exit 0
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then
    echo "Windows build: skipped (needs x86_64-w64-mingw32-g++-posix and wine)"
    exit 0
fi
# The cross compiler gets a folder holding only nlohmann/json, never the whole of /usr/include.
mkdir -p build/bench/include
ln -sfn /usr/include/nlohmann build/bench/include/nlohmann
x86_64-w64-mingw32-g++-posix -std=c++23 -O2 -DNDEBUG -static -I. -Ibuild/native/generated \
    -isystem build/bench/include "${sources[@]}" -o build/bench/bridge_decode_bench.exe
. scripts/lib/test-env.sh
trap stop_test_env EXIT
start_wine
echo "Windows build (MinGW-w64, under Wine):"
wine build/bench/bridge_decode_bench.exe 256 256 | tr -d '\r'
