#!/usr/bin/env bash
# The logical and comparison builtins beside numpy in one run: builds the C++ benchmark, installs
# Debian's python3-numpy when it is missing, runs both, and prints median milliseconds side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! /usr/bin/python3 -c "import numpy" 2>/dev/null; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get install -y --no-install-recommends python3-numpy >/dev/null
fi

[ -f build/build.ninja ] || cmake -G Ninja -B build -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BENCH=ON >/dev/null
cmake --build build --target marvex_logical_bench >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
./build/bench/marvex_logical/marvex_logical_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$out/cpp.json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 bench/marvex_logical/numpy_bench.py >"$out/np.txt"

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        cpp[b["run_name"].removeprefix("BM_")] = b["real_time"]
print(f"{'case':<20}{'marvex ms':>11}{'numpy ms':>10}{'numpy/marvex':>14}")
for line in open(sys.argv[2]):
    name, ms = line.split()
    ours = cpp[name]
    print(f"{name:<20}{ours:>11.2f}{float(ms):>10.2f}{float(ms) / ours:>13.2f}x")
PY
