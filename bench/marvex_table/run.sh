#!/usr/bin/env bash
# The side-by-side table: every row of table_bench.cpp beside numpy in one run, with the goal of each
# row and whether it is met, the machine's load, and what zeros(1e8, 1) keeps resident.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_table 5 15
side_by_side_table bench/marvex_table/goals.txt
read -r made written < <(./build/bench/marvex_table/marvex_table_bench --peak-zeros)
echo "zeros(1e8,1) resident: ${made} kB once made, ${written} kB after writing one element"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
