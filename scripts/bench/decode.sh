#!/usr/bin/env bash
# Benchmark (not part of the tests): the host side's handling of page messages from 64 KiB to 16 MiB,
# natively with -O2. Needs the native build's configure step (for the embedded page scripts).
#   scripts/bench/decode.sh [max-KiB-for-the-members-shape]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
[ -f build/native/generated/links/page_script_sources.hpp ] || cmake --preset native >/dev/null
mkdir -p build/bench
g++ -std=c++23 -O2 -DNDEBUG -I. -Ibuild/native/generated tests/bench/bridge_decode_bench.cpp \
    links/bridge.cpp links/page_scripts.cpp -o build/bench/bridge_decode_bench
build/bench/bridge_decode_bench "$@"
