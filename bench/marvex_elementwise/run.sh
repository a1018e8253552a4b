#!/usr/bin/env bash
# plus, times, rdivide, power(x, 2.5) and hypot beside numpy in one run: installs Debian's numpy when
# it is missing, builds the C++ benchmark, runs both, and prints milliseconds per call side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_elementwise 5

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name, case = b["run_name"].split("/")[:2]
    cpp[(name.removeprefix("BM_"), int(case))] = b["real_time"]
goals = {"plus": 1.0, "times": 1.0, "rdivide": 1.0, "power": 1.5, "hypot": 1.5}
labels = {0: "1e7 + 1e7", 1: "4000x4000 + 1x4000"}
print(f"{'builtin':<9}{'operands':<22}{'marvex ms':>11}{'numpy ms':>10}{'ratio':>8}{'goal':>7}")
for line in open(sys.argv[2]).read().splitlines():
    name, case, ms = line.split()
    case, ms = int(case), float(ms)
    m = cpp[(name, case)]
    print(f"{name:<9}{labels[case]:<22}{m:>11.2f}{ms:>10.2f}{m / ms:>7.2f}x{'<=' + str(goals[name]):>7}")
PY
