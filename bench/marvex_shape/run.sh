#!/usr/bin/env bash
# Array-shape builtins beside numpy in one run: builds the C++ benchmark, installs Debian's numpy
# when it is missing, runs both, and prints milliseconds per call side by side with the ratio.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_shape 5 5

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        cpp[b["run_name"].split("/")[0].removeprefix("BM_")] = b["real_time"]
lines = open(sys.argv[2]).read().splitlines()
print(lines[0])
labels = {"cat1": "cat(1, 4000x4000, 4000x4000)", "cat2": "cat(2, 4000x4000, 4000x4000)",
          "cat3": "cat(3, 4000x4000, 4000x4000)", "cat_small": "100,000 x cat(2, 1x10, 1x10)",
          "flip": "flip(4000x4000)", "rot90": "rot90(4000x4000)", "tril": "tril(4000x4000)",
          "kron": "kron(200x200, 20x20)", "size": "1,000,000 x size(A)"}
print(f"{'case':<34}{'marvex ms':>11}{'numpy ms':>10}{'ratio':>11}")
for line in lines[1:]:
    name, ms = line.split()
    ms = float(ms)
    print(f"{labels[name]:<34}{cpp[name]:>11.2f}{ms:>10.3f}{cpp[name] / ms:>10.2f}x")
PY
