#!/usr/bin/env bash
# The logical and comparison builtins beside numpy in one run: builds the C++ benchmark, installs
# Debian's python3-numpy when it is missing, runs both, and prints median milliseconds side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_logical 5

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        cpp[b["run_name"].removeprefix("BM_")] = b["real_time"]
print(f"{'case':<20}{'marvex ms':>11}{'numpy ms':>10}{'numpy/marvex':>14}")
for line in open(sys.argv[2]):
    name, ms = line.split()
    ours = cpp[name]
    print(f"{name:<20}{ours:>11.2f}{float(ms):>10.2f}{float(ms) / ours:>13.2f}x")
PY
