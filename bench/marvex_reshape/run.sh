#!/usr/bin/env bash
# repmat, repelem, permute, circshift, find and sub2ind beside numpy in one run: builds the C++
# benchmark, installs Debian's numpy when it is missing, runs both, and prints milliseconds side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_reshape 3

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
       if b.get("aggregate_name") == "median"}
print(f"{'case':<16}{'numpy':<18}{'marvex ms':>10}{'numpy ms':>10}{'marvex/numpy':>14}")
for line in open(sys.argv[2]):
    name, what, ms = line.split()
    ms = float(ms)
    mine = cpp[name]
    print(f"{name:<16}{what:<18}{mine:>10.2f}{ms:>10.2f}{mine / ms:>13.2f}x")
PY
