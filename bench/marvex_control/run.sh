#!/usr/bin/env bash
# step, impulse and nyquist of an 8th-order model, a discrete step of 1e6 samples and qammod of 1e7 symbols
# beside scipy.signal.step, impulse, freqs, dlsim and a vectorised numpy Gray mapping in one run: installs
# Debian's numpy and scipy when missing, builds the C++ benchmark, runs both and prints milliseconds side by
# side. Goal: at least scipy's speed for the responses and numpy's for qammod.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module "scipy.signal" python3-scipy
source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_control 5

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
       if b.get("aggregate_name") == "median"}
print(f"{'case':<18}{'theirs':<24}{'marvex ms':>10}{'theirs ms':>11}{'ratio':>9}{'goal':>9}")
for line in open(sys.argv[2]):
    name, what, ms = line.split()
    ms = float(ms)
    mine = cpp[name]
    print(f"{name:<18}{what.replace('_', ' '):<24}{mine:>10.3f}{ms:>11.3f}{mine / ms:>8.2f}x{'<= 1.0x':>9}")
PY
