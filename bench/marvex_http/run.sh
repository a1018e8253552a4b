#!/usr/bin/env bash
# webread beside curl and Python's urllib.request against the same loopback server: builds the
# benchmark and runs it; the summary after the runs prints the seconds of each side and the ratios.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build.sh --bench --configure-only
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} cmake --build build --target marvex_http_bench
build/bench/marvex_http/marvex_http_bench "$@"
