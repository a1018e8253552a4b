#!/usr/bin/env bash
# The text search and transform builtins beside Python's str methods and re.split in one run: builds
# the benchmark in the release tree and runs it, both sides pinned to one core (the last;
# MARVEX_BENCH_CPU picks another, MARVEX_BENCH_CPU=none leaves them unpinned), every row once per
# round (ROUNDS, default 3), then prints each row's medians over the rounds, its ratio and its goal,
# with the machine's load before and after. Arguments go to the benchmark (--benchmark_filter=...).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build.sh --bench --configure-only
cmake --build build --target marvex_text_ops_bench >/dev/null
cpu=${MARVEX_BENCH_CPU:-$(( $(nproc) - 1 ))}
pin=()
if [ "$cpu" != none ] && [ "$(nproc)" -gt 1 ]; then pin=(taskset -c "$cpu"); fi
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores${pin:+, both sides on core $cpu})"
"${pin[@]}" ./build/bench/marvex_text_ops/marvex_text_ops_bench --rounds="${ROUNDS:-3}" "$@"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
