#!/usr/bin/env bash
# max, cumsum, cumprod, diff, trapz and gradient beside numpy in one run: builds the C++ benchmark, installs Debian's numpy when
# it is missing, runs both, and prints milliseconds side by side with the fixed order's latency bound.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_scan 5

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
       if b.get("aggregate_name") == "median"}
bound = cpp["BM_LatencyBound"]
print(f"latency bound of one running sum over 1e7 elements (single-lane cases compare with it): {bound:.2f} ms")
print(f"{'case':<24}{'numpy':<16}{'marvex ms':>10}{'numpy ms':>10}{'numpy/marvex':>14}{'vs bound':>10}")
for line in open(sys.argv[2]):
    name, what, ms = line.split()
    ms = float(ms)
    mine = cpp[name]
    vs = f"{mine / bound:.2f}x" if "Vector" in name else ""
    print(f"{name:<24}{what:<16}{mine:>10.2f}{ms:>10.2f}{ms / mine:>13.2f}x{vs:>10}")
PY
