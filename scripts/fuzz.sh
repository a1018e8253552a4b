#!/usr/bin/env bash
# Fuzzes every libFuzzer target under address and undefined-behaviour sanitizers (clang), each for a
# bounded time, starting from its seed corpus: scripts/fuzz.sh [seconds per target] (default: each
# target's own, 15 to 20 s). New inputs collect in build-fuzz/<folder>/<target>_corpus. The test
# command only replays the seeds once, without sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh --fuzz --configure-only
cmake -B build-fuzz -S . -DQV_FUZZ_SECONDS="${1:-}" > /dev/null
bash scripts/build.sh --fuzz
cd build-fuzz && ctest --output-on-failure -j"$(nproc)"
