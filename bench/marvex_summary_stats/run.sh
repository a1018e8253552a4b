#!/usr/bin/env bash
# histcounts, histcounts2, cov, corrcoef and mode beside numpy in one run: installs Debian's numpy when it is
# missing, builds and runs the C++ benchmark and the numpy script, and prints milliseconds side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module "scipy" python3-scipy
source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_summary_stats 3

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
ours = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
print(f"{'case':<20}{'numpy call':<20}{'marvex ms':>10}{'numpy ms':>10}{'marvex/numpy':>14}")
for line in open(sys.argv[2]):
    name, call, ms = line.split()
    print(f"{name:<20}{call:<20}{ours[name]:>10.2f}{float(ms):>10.2f}{ours[name] / float(ms):>13.2f}x")
PY
