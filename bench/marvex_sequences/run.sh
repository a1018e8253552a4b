#!/usr/bin/env bash
# Sequences, grids and spans beside numpy in one run: builds the C++ benchmark, installs Debian's
# numpy when it is missing, runs both, and prints milliseconds per call side by side with the ratio
# and the goal (1.5x numpy for colon, linspace and range; 2x for logspace and meshgrid).
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_sequences 7 7

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        cpp[b["run_name"].split("/")[0].removeprefix("BM_")] = b["real_time"]
lines = open(sys.argv[2]).read().splitlines()
print(lines[0])
labels = {"colon": ("colon(1, 1e8) / np.arange", 1.5), "linspace": ("linspace(0, 1, 1e8) / np.linspace", 1.5),
          "logspace": ("logspace(0, 10, 1e7) / np.logspace", 2.0),
          "meshgrid": ("meshgrid(1:4000, 1:4000) / np.meshgrid", 2.0),
          "range_dim1": ("range(A, 1), 4000x4000 / np.ptp", 1.5), "range_dim2": ("range(A, 2), 4000x4000 / np.ptp", 1.5)}
print(f"{'case':<44}{'marvex ms':>11}{'numpy ms':>10}{'ratio':>9}{'goal':>7}")
for line in lines[1:]:
    name, ms = line.split()
    ms = float(ms)
    label, goal = labels[name]
    print(f"{label:<44}{cpp[name]:>11.2f}{ms:>10.3f}{cpp[name] / ms:>8.2f}x{goal:>6.1f}x")
PY
