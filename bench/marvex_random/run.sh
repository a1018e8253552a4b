#!/usr/bin/env bash
# Random arrays beside numpy in one run: builds the C++ benchmark, installs Debian's numpy
# when it is missing, runs both, and prints milliseconds per call side by side with the ratio.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_random 7 7

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        cpp[b["run_name"].split("/")[0].removeprefix("BM_")] = b["real_time"]
lines = open(sys.argv[2]).read().splitlines()
print(lines[0])
labels = {"rand": "rand(1e7, 1) / random", "randi": "randi([1 100], 1e7, 1) / integers",
          "randn": "randn(1e7, 1) / standard_normal", "exprnd": "exprnd(2, 1e7, 1) / exponential",
          "randperm": "randperm(1e7) / permutation",
          "randperm_sparse": "randperm(2^40, 10) / choice(2^40, 10)"}
print(f"{'case':<40}{'marvex ms':>11}{'numpy ms':>10}{'ratio':>11}")
for line in lines[1:]:
    name, ms = line.split()
    ms = float(ms)
    print(f"{labels[name]:<40}{cpp[name]:>11.4f}{ms:>10.4f}{cpp[name] / ms:>10.2f}x")
PY
