#!/usr/bin/env bash
# sin, atan2, tanh, round, floor, mod, rem and sind over 1e7 elements beside numpy in one run (and
# beside the C library's element functions in a plain loop): installs Debian's numpy when it is
# missing, builds the C++ benchmark, runs both, and prints milliseconds per call side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_trig_rounding 5

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"].removeprefix("BM_").removeprefix("builtin/").removesuffix("/real_time")
    cpp[name] = b["real_time"]
goals = {"sind": 2.0}
clib = {"sin": "clib_sin", "atan2": "clib_atan2", "tanh": "clib_tanh", "sind": "clib_sind", "mod": "clib_mod",
        "rem": "clib_mod"}
print(f"{'builtin':<9}{'marvex ms':>11}{'numpy ms':>10}{'ratio':>8}{'goal':>7}{'C loop ms':>11}{'vs loop':>9}")
for line in open(sys.argv[2]).read().splitlines():
    name, ms = line.split()
    ms = float(ms)
    m = cpp[name]
    loop = cpp.get(clib.get(name, ""), 0.0)
    extra = f"{loop:>11.2f}{m / loop:>8.2f}x" if loop else ""
    print(f"{name:<9}{m:>11.2f}{ms:>10.2f}{m / ms:>7.2f}x{'<=' + str(goals.get(name, 1.2)):>7}{extra}")
PY
