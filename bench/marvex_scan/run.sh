#!/usr/bin/env bash
# max, cumsum, cumprod, diff, trapz and gradient beside numpy in one run: builds the C++ benchmark, installs Debian's numpy when
# it is missing, runs both, and prints milliseconds side by side with the fixed order's latency bound.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! /usr/bin/python3 -c "import numpy" 2>/dev/null; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get install -y --no-install-recommends python3-numpy >/dev/null
fi

[ -f build/build.ninja ] || cmake -G Ninja -B build -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target marvex_scan_bench >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
./build/bench/marvex_scan/marvex_scan_bench --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json --benchmark_out="$out/cpp.json" \
  --benchmark_out_format=json >/dev/null
/usr/bin/python3 bench/marvex_scan/numpy_bench.py >"$out/np.txt"

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
       if b.get("aggregate_name") == "median"}
bound = cpp["BM_LatencyBound"]
print(f"latency bound of one running sum over 1e7 elements (single-lane cases compare with it): {bound:.2f} ms")
print(f"{'case':<24}{'numpy':<16}{'marvex ms':>10}{'numpy ms':>10}{'numpy/marvex':>14}{'vs bound':>10}")
for line in open(sys.argv[2]):
    name, what, ms = line.split()
    ms = float(ms)
    mine = cpp[name]
    vs = f"{mine / bound:.2f}x" if "Vector" in name else ""
    print(f"{name:<24}{what:<16}{mine:>10.2f}{ms:>10.2f}{ms / mine:>13.2f}x{vs:>10}")
PY
