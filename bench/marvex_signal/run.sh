#!/usr/bin/env bash
# fft, fft2, conv, conv2 and filter beside scipy and numpy in one run: installs Debian's numpy and scipy
# when missing, builds the C++ benchmark, runs both, and prints milliseconds side by side. The transforms
# are set against scipy (goal 1.2x), the first call of each length, which plans, on a line of its
# own; conv against numpy.convolve (goal 1.0x), conv2 and filter against the bound of their fixed
# direct order (goal 1.5x), with scipy printed beside.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module "scipy.signal" python3-scipy
source bench/support/numpy_side_by_side.sh
# Each case's rows, then scipy's, case after case, over three pinned rounds: a busy machine weighs on
# both alike, and each figure is the median of its rounds.
numpy_side_by_side_interleaved marvex_signal 3 3 7

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
       if b.get("aggregate_name") == "median"}
print(f"{'case':<16}{'scipy/numpy':<25}{'marvex ms':>10}{'scipy ms':>10}{'vs scipy':>10}"
      f"{'bound ms':>10}{'vs bound':>10}{'goal':>12}")
for line in open(sys.argv[2]):
    name, what, ms = line.split()
    ms = float(ms)
    mine = cpp[name]
    bound = cpp.get(name + "Bound")
    if bound is None:
        print(f"{name:<16}{what:<25}{mine:>10.2f}{ms:>10.2f}{mine / ms:>9.2f}x{'':>10}{'':>10}{'<=1.2x scipy':>12}")
    else:
        goal = "<=1.0x numpy" if name == "BM_Conv" else "<=1.5x bound"
        print(f"{name:<16}{what:<25}{mine:>10.2f}{ms:>10.2f}{mine / ms:>9.2f}x{bound:>10.2f}{mine / bound:>9.2f}x"
              f"{goal:>12}")
    if name.startswith("BM_Fft/"):
        first = cpp.get(name.replace("BM_Fft/", "BM_FftFirst/"))
        if first is not None:
            print(f"{'  first call':<16}{'(plans; scipy as above)':<25}{first:>10.2f}{ms:>10.2f}{first / ms:>9.2f}x")
PY
