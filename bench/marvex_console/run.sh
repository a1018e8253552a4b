#!/usr/bin/env bash
# disp of a 2000-by-2000 matrix (short and long) and of a 1e5-element cell into the console
# capture beside numpy.array2string of the same matrix at the same precision and Python's repr of a
# list, in one run: builds the C++ benchmark, installs Debian's numpy when it is missing, runs both
# and prints milliseconds side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_console 3

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
       if b.get("aggregate_name") == "median"}
print(f"{'case':<16}{'python side':<22}{'marvex ms':>10}{'theirs ms':>11}{'theirs/marvex':>15}")
for line in open(sys.argv[2]):
    name, what, ms = line.split()
    ms = float(ms)
    mine = cpp[name]
    print(f"{name:<16}{what:<22}{mine:>10.2f}{ms:>11.2f}{ms / mine:>14.2f}x")
PY
