#!/usr/bin/env bash
# The text search and transform builtins beside Python's str methods and re.split in one run: builds
# the benchmark in the release tree and runs it (ours_ms, python_ms and their ratio per case).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build.sh --bench --configure-only
cmake --build build --target marvex_text_ops_bench >/dev/null
./build/bench/marvex_text_ops/marvex_text_ops_bench "$@"
