#!/usr/bin/env bash
# ode45, ode15s, fzero, fminbnd and integral beside scipy in one run: installs Debian's scipy when
# missing, builds the C++ benchmark, runs both, and prints milliseconds per case and callback
# evaluations per call side by side, with the time per evaluation and the cost of one feval callback.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module "scipy" python3-scipy

source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_optim_ode 5

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {}  # ns_per_eval comes as seconds per evaluation
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    cpp[b["run_name"].removesuffix("/real_time")] = b
feval = cpp.get("BM_FevalCallback")
if feval:
    print(f"feval callback: {feval['ns_per_eval'] * 1e9:.0f} ns per evaluation")
print(f"{'case':<20}{'marvex ms':>11}{'evals':>8}{'ns/eval':>9}{'scipy':>18}{'ms':>10}{'evals':>8}{'ns/eval':>9}{'ratio':>8}")
for line in open(sys.argv[2]).read().splitlines():
    name, what, ms, evals = line.split()
    ms, evals = float(ms), int(evals)
    b = cpp[name]
    calls = 1000 if "1000" in name else 1
    print(f"{name:<20}{b['real_time']:>11.2f}{b['evals']:>8.0f}{b['ns_per_eval'] * 1e9:>9.0f}{what:>18}{ms:>10.2f}"
          f"{evals:>8}{ms * 1e6 / (evals * calls):>9.0f}{b['real_time'] / ms:>7.2f}x")
PY
