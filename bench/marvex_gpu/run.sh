#!/usr/bin/env bash
# pagefun and arrayfun beside numpy.matmul on stacked arrays and numpy.vectorize in one run: builds the
# C++ benchmark, installs Debian's numpy when it is missing, runs both and prints each case's
# milliseconds and ratio against the goal (pagefun within 3x of matmul for small pages and 1.5x for
# large ones; arrayfun at least vectorize's speed).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_gpu 3

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
runs = {b["run_name"].replace("/real_time", ""): b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
goal = {"BM_PagefunSmall": 3.0, "BM_PagefunLarge": 1.5, "BM_ArrayfunSqrt": 1.0, "BM_ArrayfunPlus": 1.0}
print(f"{'case':<18}{'numpy':<25}{'marvex ms':>10}{'numpy ms':>10}{'marvex/numpy':>13}{'goal':>7}")
for line in open(sys.argv[2]):
    name, what, value = line.split()
    mine = runs[name]["real_time"]
    print(f"{name:<18}{what:<25}{mine:>10.2f}{float(value):>10.2f}{mine / float(value):>12.2f}x{goal[name]:>6.1f}x")
PY
