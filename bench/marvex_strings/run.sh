#!/usr/bin/env bash
# The text builtins beside Python in one run: builds the C++ benchmark, runs it and the same work
# in Debian's python3 (% formatting, repr, float, str, casefold), and prints median milliseconds.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_strings 3

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        cpp[b["run_name"].removeprefix("BM_")] = b["real_time"]
print(f"{'case':<14}{'marvex ms':>11}{'python ms':>11}{'python/marvex':>15}")
for line in open(sys.argv[2]):
    name, ms = line.split()
    ours = cpp[name]
    print(f"{name:<14}{ours:>11.2f}{float(ms):>11.2f}{float(ms) / ours:>14.2f}x")
PY
