#!/usr/bin/env bash
# lu, qr, chol, svd and eig beside scipy.linalg.lu, scipy.linalg.qr, np.linalg.cholesky,
# np.linalg.svd and np.linalg.eig in one run, on the same OpenBLAS. svd and eig are compared with
# numpy; lu, qr and chol with the bound of their fixed unblocked complex eliminations (the inner loops
# alone, measured in the same run), scipy printed beside.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module "scipy" python3-scipy
source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_factor 3

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
runs = {b["run_name"].replace("/real_time", ""): b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
print(f"{'case':<16}{'marvex ms':>10}{'bound ms':>10}{'/bound':>8}   {'numpy/scipy':<14}{'theirs ms':>10}{'marvex/theirs':>14}")
blas = ""
for line in open(sys.argv[2]):
    name, what, value = line.rsplit(" ", 2)
    if name.startswith("BLAS"):
        blas = line.strip()[5:-2]
        continue
    mine = runs[name]["real_time"]
    bound_name = name.replace("/", "Bound/", 1) if "/" in name else None
    bound = runs.get(bound_name, {}).get("real_time") if bound_name else None
    b_ms = f"{bound:>10.2f}{mine / bound:>7.2f}x" if bound else f"{'':>10}{'':>8}"
    print(f"{name:<16}{mine:>10.2f}{b_ms}   {what:<14}{float(value):>10.2f}{mine / float(value):>13.2f}x")
print(f"numpy's BLAS: {blas}")
PY
