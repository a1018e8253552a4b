#!/usr/bin/env bash
# mtimes, transpose and dot beside numpy's @, .T.copy() and np.dot in one run: builds the C++ benchmark,
# installs Debian's numpy when it is missing, runs both, and prints each product's GFLOP/s against the
# bound of the fixed order (separate multiplies and additions, vectorised across elements, times the
# threads the product used), transpose against numpy, and dot against its single-chain latency bound.
set -euo pipefail
cd "$(dirname "$0")/../.."

# numpy's products run on Debian's OpenBLAS (without it, on the reference BLAS). The OpenBLAS
# overrides of this machine slow a current numpy; the C++ side does not use them.
source bench/support/debian_packages.sh
need_debian_package libopenblas0-pthread
unset OPENBLAS_CORETYPE OPENBLAS_L2_SIZE
source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_linalg 3

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
runs = {b["run_name"].replace("/real_time", ""): b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
ms = lambda name: runs[name]["real_time"]
bound = runs["BM_MulAddBound"]["GFLOPS"]
print(f"bound of the fixed order per thread ({runs['BM_MulAddBound'].get('label', '')}): {bound:.1f} GFLOP/s")
for n in (256, 1024, 2048):
    one = runs[f"BM_ProductOneThread/{n}"]["GFLOPS"]
    print(f"product engine on one thread, order {n}: {one:.1f} GFLOP/s ({bound / one:.2f}x from the bound)")
print(f"{'case':<18}{'numpy':<11}{'marvex ms':>10}{'numpy ms':>10}{'marvex/numpy':>13}{'GFLOP/s':>9}{'bound x thr':>12}{'from bound':>11}")
blas = ""
for line in open(sys.argv[2]):
    name, what, value = line.rsplit(" ", 2)
    if name.startswith("BLAS"):
        blas = line.strip()[5:-2]
        continue
    mine = ms(name)
    extra = ""
    if "GFLOPS" in runs[name]:
        g = runs[name]["GFLOPS"]
        limit = bound * runs[name]["threads"]
        extra = f"{g:>9.1f}{limit:>12.1f}{limit / g:>10.2f}x"
    print(f"{name:<18}{what:<11}{mine:>10.2f}{float(value):>10.2f}{mine / float(value):>12.2f}x{extra}")
print(f"dot against its latency bound (one dependent addition per element): {ms('BM_Dot') / ms('BM_LatencyBound'):.2f}x "
      f"({ms('BM_LatencyBound'):.2f} ms)")
print(f"numpy's BLAS: {blas}")
PY
