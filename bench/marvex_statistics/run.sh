#!/usr/bin/env bash
# std, var, median, nnz, all and any beside numpy in one run: installs Debian's numpy when it is
# missing, builds and runs the C++ benchmark and the numpy script, and prints milliseconds side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! /usr/bin/python3 -c "import numpy" 2>/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y --no-install-recommends python3-numpy >/dev/null
  else sudo apt-get install -y --no-install-recommends python3-numpy >/dev/null; fi
fi

[ -f build/build.ninja ] || cmake -G Ninja -B build -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j4 --target marvex_statistics_bench >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
./build/bench/marvex_statistics/marvex_statistics_bench --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_out="$tmp/marvex.json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 bench/marvex_statistics/numpy_bench.py >"$tmp/numpy.txt"

/usr/bin/python3 - "$tmp/marvex.json" "$tmp/numpy.txt" <<'PY'
import json, sys
ours = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
print(f"{'case':<12}{'numpy call':<18}{'marvex ms':>10}{'numpy ms':>10}{'marvex/numpy':>14}")
for line in open(sys.argv[2]):
    name, call, ms = line.split()
    print(f"{name:<12}{call:<18}{ours[name]:>10.2f}{float(ms):>10.2f}{ours[name] / float(ms):>13.2f}x")
PY
