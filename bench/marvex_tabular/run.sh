#!/usr/bin/env bash
# The delimited-text builtins beside numpy's loadtxt and savetxt (Debian's python3-numpy) in one run:
# builds the C++ benchmark, installs numpy when it is missing, runs both on tmpfs and prints
# milliseconds side by side. TABULAR_BENCH_ROWS (default 1000000) sizes the 10-column matrix.
set -euo pipefail
cd "$(dirname "$0")/../.."

export TABULAR_BENCH_ROWS=${TABULAR_BENCH_ROWS:-1000000}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3}
source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_tabular 3 3 "$TABULAR_BENCH_ROWS"

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {b["run_name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
       if b.get("aggregate_name") == "median"}
print(f"{'case':<30}{'numpy side':<34}{'marvex ms':>11}{'numpy ms':>11}{'numpy/marvex':>14}")
for line in open(sys.argv[2]):
    name, what, ms = line.split()
    ms = float(ms)
    mine = cpp[name]
    print(f"{name:<30}{what:<34}{mine:>11.1f}{ms:>11.1f}{ms / mine:>13.2f}x")
PY
