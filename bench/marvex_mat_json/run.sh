#!/usr/bin/env bash
# load, jsondecode and jsonencode beside scipy.io.loadmat and Python's json in one run: installs Debian's
# numpy and scipy when missing, writes the inputs once (a MAT-file of about 130 MB, 150 MB of JSON) into a
# temporary folder, builds and runs the C++ benchmark and the Python one, and prints milliseconds per call
# and the peak memory each call adds, side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module "scipy.io" python3-numpy python3-scipy
bash scripts/build.sh --bench --configure-only
cmake --build build --target marvex_mat_json_bench >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
/usr/bin/python3 bench/marvex_mat_json/make_inputs.py "$out"
export MARVEX_BENCH_DIR=$out
bin=./build/bench/marvex_mat_json/marvex_mat_json_bench
"$bin" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json \
  --benchmark_out="$out/cpp.json" --benchmark_out_format=json >/dev/null
for c in load_mat jsondecode_objects jsondecode_matrix jsonencode_doubles; do
  echo "$c $("$bin" --peak=$c)"
done >"$out/cpp_peak.txt"
/usr/bin/python3 bench/marvex_mat_json/python_bench.py "$out" 3 >"$out/py.txt"

/usr/bin/python3 - "$out" <<'PY'
import json, os, sys
out = sys.argv[1]
cpp = {}
for b in json.load(open(os.path.join(out, "cpp.json")))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        cpp[b["run_name"].removeprefix("BM_case/").removesuffix("/real_time")] = b["real_time"]
peak = dict(line.split() for line in open(os.path.join(out, "cpp_peak.txt")))
data = {"load_mat": os.path.getsize(os.path.join(out, "data.mat")),
        "jsondecode_objects": os.path.getsize(os.path.join(out, "objects.json")),
        "jsondecode_matrix": os.path.getsize(os.path.join(out, "matrix.json")),
        "jsonencode_doubles": 8_000_000}
print(f"{'case':<20}{'marvex ms':>10}{'python ms':>10}{'ratio':>7}{'data MB':>9}{'marvex MB':>10}{'python MB':>10}")
for line in open(os.path.join(out, "py.txt")):
    name, ms, py_mb = line.split()
    m = cpp[name]
    print(f"{name:<20}{m:>10.1f}{float(ms):>10.1f}{m / float(ms):>6.2f}x{data[name] / 1e6:>9.0f}"
          f"{float(peak[name]):>10.0f}{float(py_mb):>10.0f}")
PY
