#!/usr/bin/env bash
# interp1, spline, pchip, polyfit, polyval and roots beside numpy and scipy in one run: installs
# Debian's numpy and scipy when missing, builds the C++ benchmark, runs both, and prints
# milliseconds per call side by side with the ratio against the goal of 1.5x.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module "scipy" python3-scipy

source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_interp_poly 5

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"].removesuffix("/real_time")
    cpp[name] = b["real_time"]
print(f"{'case':<20}{'marvex ms':>11}{'python side':>20}{'ms':>10}{'ratio':>8}{'goal':>7}")
for line in open(sys.argv[2]).read().splitlines():
    name, what, ms = line.split()
    ms = float(ms)
    m = cpp[name]
    print(f"{name:<20}{m:>11.2f}{what:>20}{ms:>10.2f}{m / ms:>7.2f}x{'<=1.5':>7}")
PY
