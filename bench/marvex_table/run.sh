#!/usr/bin/env bash
# The side-by-side table: every row of table_bench.cpp beside numpy in one run (builtin by builtin,
# ROUNDS passes, default 3), with the goal of each row and whether it is met, numpy without its
# AVX-512 loops beside the exp and log rows on a processor that has them, the machine's load, and
# what zeros(1e8, 1) keeps resident.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/numpy_side_by_side.sh
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
numpy_side_by_side_interleaved marvex_table "${ROUNDS:-3}" 5 15
if grep -qw avx512f /proc/cpuinfo; then
  # numpy's exp and log run its own AVX-512 loops on this processor, whose results differ from the C
  # library's that ours keep: those rows also show numpy with them disabled (its scalar loops),
  # beside the goal's column.
  NPY_DISABLE_CPU_FEATURES="AVX512F AVX512CD AVX512_SKX AVX512_CLX AVX512_CNL AVX512_ICL" \
    /usr/bin/python3 bench/marvex_table/numpy_bench.py 15 exp log >"$out/np_no_avx512.txt"
  side_by_side_table bench/marvex_table/goals.txt "$out/np_no_avx512.txt" "numpy no AVX-512"
else
  side_by_side_table bench/marvex_table/goals.txt
fi
read -r made written < <(./build/bench/marvex_table/marvex_table_bench --peak-zeros)
echo "zeros(1e8,1) resident: ${made} kB once made, ${written} kB after writing one element"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
