#!/usr/bin/env bash
# mldivide, inv, det, rank, pinv and norm beside scipy's lstsq (gelsd), numpy's inv, det, matrix_rank,
# pinv and norm(a, 2) in one run, on the same OpenBLAS: builds the C++ benchmark, installs Debian's
# numpy and scipy when they are missing, runs both and prints each case's ratio. np.linalg.solve (LU)
# is shown for information beside the least-squares solve.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module "scipy" python3-scipy
source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_solve 3

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
runs = {b["run_name"].replace("/real_time", ""): b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
print(f"{'case':<22}{'numpy/scipy':<14}{'marvex ms':>10}{'theirs ms':>10}{'marvex/theirs':>14}")
blas = ""
for line in open(sys.argv[2]):
    name, what, value = line.rsplit(" ", 2)
    if name.startswith("BLAS"):
        blas = line.strip()[5:-2]
        continue
    if name.startswith("info "):
        name = name[5:]
        print(f"{'  (information)':<22}{what:<14}{'':>10}{float(value):>10.2f}{runs[name]['real_time'] / float(value):>13.2f}x")
        continue
    mine = runs[name]["real_time"]
    print(f"{name:<22}{what:<14}{mine:>10.2f}{float(value):>10.2f}{mine / float(value):>13.2f}x")
print(f"numpy's BLAS: {blas}")
PY
