#!/usr/bin/env bash
# abs, exp, log, log2, sqrt, gamma and uint8 over 1e7 doubles and exp over 1e6 complex values beside
# numpy and scipy in one run: installs Debian's numpy and scipy when missing, builds the C++
# benchmark, runs both, and prints milliseconds per call side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module "scipy.special" python3-scipy
source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_unary 5

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"].removeprefix("BM_").removeprefix("unary/").removesuffix("/real_time")
    cpp[name] = b["real_time"]
goals = {"gamma": 2.0}
print(f"{'builtin':<13}{'marvex ms':>11}{'numpy ms':>10}{'ratio':>8}{'goal':>7}")
for line in open(sys.argv[2]).read().splitlines():
    name, ms = line.split()
    ms = float(ms)
    m = cpp[name]
    print(f"{name:<13}{m:>11.2f}{ms:>10.2f}{m / ms:>7.2f}x{'<=' + str(goals.get(name, 1.2)):>7}")
PY
