#!/usr/bin/env bash
# The call path, property access and handle registries beside Python 3 in one run: getfield/setfield
# along a three-level path, handle property reads and writes through subsref/subsasgn, feval of a
# handle, 1,000,000 size calls beside numpy's a.shape (and size and numel by name alternating with
# a.shape in one process), containers.Map beside a dict, cellfun beside a
# Python loop, and jsondecode of 100 MB of objects beside json.loads (time and peak memory). Builds the
# benchmarks, runs them, and prints one table: our figure, Python's, their ratio, the goal and whether
# it is met, with the machine's load before and after (the machine may be shared).
# Every figure is a median: each benchmark runs 5 times (jsondecode 3) and each run times its Python
# side again, so both columns are the medians of their own runs and the ratio is theirs. On a machine
# of more than one core, both sides run pinned to one core (the last; MARVEX_BENCH_CPU picks another,
# MARVEX_BENCH_CPU=none leaves them unpinned), which keeps them off each other's caches.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module numpy python3-numpy
need_python_module "scipy.io" python3-numpy python3-scipy
bash scripts/build.sh --bench --configure-only
benches="call structs objects shape cells mat_json"
targets=$(for b in $benches; do printf 'marvex_%s_bench ' "$b"; done)
# shellcheck disable=SC2086
cmake --build build -j3 --target $targets >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpu=${MARVEX_BENCH_CPU:-$(( $(nproc) - 1 ))}
pin=()
if [ "$cpu" != none ] && [ "$(nproc)" -gt 1 ]; then pin=(taskset -c "$cpu"); fi
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores${pin:+, both sides on core $cpu})"
bin() { echo "./build/bench/marvex_$1/marvex_$1_bench"; }
json() { echo "--benchmark_format=json --benchmark_out=$out/$1.json --benchmark_out_format=json"; }
medians="--benchmark_repetitions=5 --benchmark_report_aggregates_only=true"
# shellcheck disable=SC2046,SC2086
"${pin[@]}" "$(bin call)" --benchmark_filter=BM_Feval $medians $(json call) >/dev/null
# shellcheck disable=SC2046,SC2086
"${pin[@]}" "$(bin call)" --benchmark_filter=BesideShape $medians $(json call_shape) >/dev/null
# shellcheck disable=SC2046,SC2086
"${pin[@]}" "$(bin structs)" --benchmark_filter=BM_FieldCalls $medians $(json structs) >/dev/null
# shellcheck disable=SC2046,SC2086
"${pin[@]}" "$(bin objects)" --benchmark_filter=BM_HandleProperties $medians $(json objects) >/dev/null
# shellcheck disable=SC2046,SC2086
"${pin[@]}" "$(bin cells)" $medians $(json cells) >/dev/null
# shellcheck disable=SC2046,SC2086
"${pin[@]}" "$(bin shape)" --benchmark_filter=BM_size $medians $(json shape) >/dev/null
"${pin[@]}" /usr/bin/python3 -c '
import statistics, time
import numpy as np
A = np.zeros((4000, 4000))
def shapes():
    t0 = time.perf_counter()
    for _ in range(1_000_000):
        s = A.shape
    return time.perf_counter() - t0
print(statistics.median(shapes() for _ in range(5)) * 1e3)' >"$out/shape_py.txt"
mkdir "$out/inputs"
/usr/bin/python3 bench/marvex_mat_json/make_inputs.py "$out/inputs"
export MARVEX_BENCH_DIR=$out/inputs
# shellcheck disable=SC2046
"${pin[@]}" "$(bin mat_json)" --benchmark_filter=jsondecode_objects --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true $(json mat_json) >/dev/null
"${pin[@]}" "$(bin mat_json)" --peak=jsondecode_objects >"$out/json_peak.txt"
"${pin[@]}" /usr/bin/python3 -c '
import sys
sys.path.insert(0, "bench/marvex_mat_json")
import python_bench as b
folder = sys.argv[1]
print(b.median_ms(b.cases(folder)["jsondecode_objects"], 3), b.peak_mb(folder, "jsondecode_objects"))' \
  "$out/inputs" >"$out/json_py.txt"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$out" <<'PY'
import json, os, sys
out = sys.argv[1]

def runs(name):
    return json.load(open(os.path.join(out, name + ".json")))["benchmarks"]

def median(name, bench):
    return next(b for b in runs(name) if b["name"].startswith(bench) and b.get("aggregate_name") == "median")

# The median of each counter over the repetitions.
counters = median

rows = []  # case, ours, theirs, unit, ratio, goal text, met
def ratio_row(case, ours, theirs, unit, goal):
    r = ours / theirs
    rows.append((case, ours, theirs, unit, r, f"<= {goal:g}x", r <= goal))

s = counters("structs", "BM_FieldCalls")
for op, key in (("getfield", "getfield_ns"), ("setfield", "setfield_ns")):
    rows.append((f"{op} s.l1.l2.l3 (20 fields)", s[key], s["python_" + op[:3] + "_ns"], "ns", s[key] / s["python_" + op[:3] + "_ns"],
                 "< 500 ns", s[key] < 500))
o = counters("objects", "BM_HandleProperties")
ratio_row("property read (subsref)", o["subsref_ns"], o["python_read_ns"], "ns", 10)
ratio_row("property write (subsasgn)", o["subsasgn_ns"], o["python_write_ns"], "ns", 15)
f = counters("call", "BM_Feval")
ratio_row("feval of a handle", f["feval_ns"], f["python_call_ns"], "ns", 3)
size_ms = median("shape", "BM_size")["real_time"]
ratio_row("1,000,000 x size(A)", size_ms, float(open(os.path.join(out, "shape_py.txt")).read()), "ms", 1.5)
for op in ("Size", "Numel"):
    c = counters("call_shape", f"BM_{op}BesideShape")
    ratio_row(f"1,000,000 x {op.lower()}(A), alternating", c["ours_ms"], c["theirs_ms"], "ms", 1.5)
m = counters("cells", "BM_MapBesideDict")
for op in ("insert", "lookup", "remove"):
    ratio_row(f"containers.Map {op}", m[op + "_ns"], m["py_" + op + "_ns"], "ns", 2)
c = counters("cells", "BM_CellfunBesideComprehensions")
ratio_row("cellfun(@isempty, C)", c["isempty_ns"], c["py_isempty_ns"], "ns", 3)
ratio_row("cellfun(@(x) x*2, C)", c["twice_ns"], c["py_twice_ns"], "ns", 3)
j_ms = median("mat_json", "BM_case/jsondecode_objects")["real_time"]
py_ms, py_mb = map(float, open(os.path.join(out, "json_py.txt")).read().split())
ratio_row("jsondecode 100 MB objects", j_ms, py_ms, "ms", 1)
j_mb = float(open(os.path.join(out, "json_peak.txt")).read())
ratio_row("jsondecode peak memory", j_mb, py_mb, "MB", 2)

print(f"{'case':<30}{'ours':>11}{'python':>11}{'unit':>5}{'ratio':>8}{'goal':>10}  met")
for case, ours, theirs, unit, r, goal, met in rows:
    print(f"{case:<30}{ours:>11.1f}{theirs:>11.1f}{unit:>5}{r:>7.2f}x{goal:>10}  {'yes' if met else 'no'}")
print("every goal met" if all(r[-1] for r in rows) else "some goals missed")
PY
