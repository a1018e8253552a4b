#!/usr/bin/env bash
# The file builtins beside numpy's tofile/fromfile, Python's line iteration, open().read()/write()
# and '%g' formatting (Debian's python3-numpy) in one run: builds the C++ benchmark, installs numpy
# when it is missing, runs both on tmpfs and prints milliseconds side by side. fgetl over 100 MB of
# lines runs beside Python's line loop in the benchmark itself, the two alternating, and is printed
# with its goal. Both sides run pinned to one core (the last; MARVEX_BENCH_CPU picks another,
# MARVEX_BENCH_CPU=none leaves them unpinned), with the machine's load before and after.
# FILEIO_BENCH_MB (default 1024) sizes the binary files, FILEIO_BENCH_TEXT_MB (default 500) the text.
set -euo pipefail
cd "$(dirname "$0")/../.."

export FILEIO_BENCH_MB=${FILEIO_BENCH_MB:-1024} FILEIO_BENCH_TEXT_MB=${FILEIO_BENCH_TEXT_MB:-500}
source bench/support/numpy_side_by_side.sh
need_python_module numpy python3-numpy
bash scripts/build.sh --bench --configure-only
cmake --build build --target marvex_fileio_bench -j3 >/dev/null
cpu=${MARVEX_BENCH_CPU:-$(( $(nproc) - 1 ))}
if [ "$cpu" != none ] && [ "$(nproc)" -gt 1 ]; then taskset -cp "$cpu" $$ >/dev/null; fi
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores, pinned to: $cpu)"
numpy_side_by_side marvex_fileio 3 3 "$FILEIO_BENCH_MB" "$FILEIO_BENCH_TEXT_MB"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {b["run_name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
       if b.get("aggregate_name") == "median"}
print(f"{'case':<22}{'python side':<26}{'marvex ms':>11}{'theirs ms':>11}{'theirs/marvex':>15}")
for line in open(sys.argv[2]):
    name, what, ms = line.split()
    ms = float(ms)
    mine = cpp[name]
    print(f"{name:<22}{what:<26}{mine:>11.1f}{ms:>11.1f}{ms / mine:>14.2f}x")
# The rows run beside Python in the benchmark itself, ours and Python's alternating: the medians of
# the repetitions' medians, our time over Python's, and the goal.
goals = {"BM_fgetl_100mb_beside_python": 1.5}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median" or "theirs_ms" not in b:
        continue
    name = b["run_name"].split("/")[0]
    ours, theirs = b["ours_ms"], b["theirs_ms"]
    goal = goals.get(name)
    met = "" if goal is None else f"  goal <= {goal:g}x: {'met' if ours / theirs <= goal else 'missed'}"
    print(f"{name}: marvex {ours:.1f} ms, python {theirs:.1f} ms, ours/theirs {ours / theirs:.2f}x{met}")
PY
