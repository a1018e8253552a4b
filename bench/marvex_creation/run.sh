#!/usr/bin/env bash
# Constant-array creation beside numpy in one run: builds the C++ benchmark, installs Debian's numpy
# when it is missing, runs both, and prints milliseconds per call side by side with the ratio.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_creation 7 7

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        cpp[b["run_name"].split("/")[0].removeprefix("BM_")] = b["real_time"]
lines = open(sys.argv[2]).read().splitlines()
print(lines[0])
labels = {"zeros": "zeros(1e8, 1) / np.zeros", "ones": "ones(1e8, 1) / np.ones",
          "fill": "fill(7, 1e8, 1) / np.full", "true": "true(1e8, 1) / np.ones(dtype=bool)",
          "eye": "eye(10000) / np.eye"}
print(f"{'case':<40}{'marvex ms':>11}{'numpy ms':>10}{'ratio':>11}")
for line in lines[1:]:
    name, ms = line.split()
    ms = float(ms)
    print(f"{labels[name]:<40}{cpp[name]:>11.2f}{ms:>10.3f}{cpp[name] / ms:>10.2f}x")
PY
