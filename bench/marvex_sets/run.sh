#!/usr/bin/env bash
# unique, union, intersect, setdiff and ismember beside numpy in one run: builds the C++ benchmark, installs
# Debian's numpy when it is missing, runs both, and prints milliseconds side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/numpy_side_by_side.sh
numpy_side_by_side_interleaved marvex_sets 3 3

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
       if b.get("aggregate_name") == "median"}
print(f"{'case':<26}{'numpy':<14}{'marvex ms':>10}{'numpy ms':>10}{'numpy/marvex':>14}")
for line in open(sys.argv[2]):
    name, what, ms = line.split()
    ms = float(ms)
    mine = cpp[name]
    print(f"{name:<26}{what:<14}{mine:>10.2f}{ms:>10.2f}{ms / mine:>13.2f}x")
PY
