# Sourced by the benchmark scripts that print a C++ benchmark beside numpy in one run; run directly
# with --all, it runs every such benchmark and prints one table of them all:
#   bash bench/support/numpy_side_by_side.sh --all [marvex_folder...]
[ "${BASH_SOURCE[0]}" = "$0" ] && cd "$(dirname "$0")/../.."
source bench/support/debian_packages.sh
# numpy_side_by_side <folder> <repetitions> [numpy script arguments...]: installs Debian's numpy when
# it is missing, builds bench/<folder>'s target <folder>_bench, runs it (medians as JSON in
# $out/cpp.json) and bench/<folder>/numpy_bench.py (its lines in $out/np.txt). With
# SIDE_BY_SIDE_COLLECT set, both are also kept in that folder under <folder>/.
numpy_side_by_side() {
  local name=$1 repetitions=$2
  shift 2
  side_by_side_build "$name"
  "./build/bench/$name/${name}_bench" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_format=json --benchmark_out="$out/cpp.json" \
    --benchmark_out_format=json >/dev/null
  /usr/bin/python3 "bench/$name/numpy_bench.py" "$@" >"$out/np.txt"
  side_by_side_keep "$name"
}

# side_by_side_build <folder>: Debian's numpy when it is missing, the folder's target built, and
# the scratch folder $out (removed at exit).
side_by_side_build() {
  need_python_module numpy python3-numpy
  bash scripts/build.sh --bench --configure-only
  cmake --build build --target "$1_bench" -j3 >/dev/null
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
}

# side_by_side_keep <folder>: with SIDE_BY_SIDE_COLLECT set, $out/cpp.json and $out/np.txt are also
# kept in that folder under <folder>/.
side_by_side_keep() {
  if [ -n "${SIDE_BY_SIDE_COLLECT:-}" ]; then
    mkdir -p "$SIDE_BY_SIDE_COLLECT/$1"
    cp "$out/cpp.json" "$out/np.txt" "$SIDE_BY_SIDE_COLLECT/$1/"
  fi
}

# numpy_side_by_side_interleaved <folder> <rounds> <repetitions> [numpy script arguments...]: as
# numpy_side_by_side, for a numpy script that takes builtin names after its arguments. On a shared
# machine the speed of both sides drifts over minutes: here each builtin's C++ rows run, then its
# numpy rows at once, builtin after builtin, the whole pass <rounds> times, both sides pinned to one
# core (the last; MARVEX_BENCH_CPU picks another, MARVEX_BENCH_CPU=none leaves them unpinned). Each
# row's figure is the median over the rounds of its medians, in $out/cpp.json and $out/np.txt.
numpy_side_by_side_interleaved() {
  local name=$1 rounds=$2 repetitions=$3
  shift 3
  side_by_side_build "$name"
  local bin="./build/bench/$name/${name}_bench" cpu=${MARVEX_BENCH_CPU:-$(( $(nproc) - 1 ))} pin=()
  if [ "$cpu" != none ] && [ "$(nproc)" -gt 1 ]; then pin=(taskset -c "$cpu"); fi
  local groups
  groups=$("$bin" --benchmark_list_tests | cut -d/ -f1 | awk '!seen[$0]++')
  mkdir "$out/rounds"
  local r g
  for r in $(seq 1 "$rounds"); do
    for g in $groups; do
      "${pin[@]}" "$bin" --benchmark_filter="^$g(/|$)" --benchmark_repetitions="$repetitions" \
        --benchmark_report_aggregates_only=true --benchmark_format=json \
        --benchmark_out="$out/rounds/cpp_${r}_$g.json" --benchmark_out_format=json >/dev/null
      "${pin[@]}" /usr/bin/python3 "bench/$name/numpy_bench.py" "$@" "$g" >>"$out/rounds/np_$r.txt"
    done
  done
  /usr/bin/python3 - "$out" <<'PY'
import glob, json, os, statistics, sys
out = sys.argv[1]
runs, units = {}, {}
for path in sorted(glob.glob(os.path.join(out, "rounds", "cpp_*.json"))):
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            runs.setdefault(b["run_name"], []).append(b["real_time"])
            units[b["run_name"]] = b.get("time_unit", "ns")
json.dump({"benchmarks": [{"run_name": k, "name": k + "_median", "aggregate_name": "median",
                           "real_time": statistics.median(v), "time_unit": units[k]} for k, v in runs.items()]},
          open(os.path.join(out, "cpp.json"), "w"))
theirs = {}
for path in sorted(glob.glob(os.path.join(out, "rounds", "np_*.txt"))):
    for line in open(path):
        key, ms = line.rsplit(None, 1)
        theirs.setdefault(key, []).append(float(ms))
with open(os.path.join(out, "np.txt"), "w") as f:
    for key, v in theirs.items():
        f.write(f"{key}\t{statistics.median(v):.4f}\n")
PY
  side_by_side_keep "$name"
  echo "both sides ${pin:+pinned to core $cpu, }$rounds rounds, each row's figure the median of its rounds"
}

# side_by_side_table <goals file> [<numpy output> <label>]: after numpy_side_by_side, one table of the
# medians: builtin, size, our time, numpy's time, their ratio, the row's goal and whether it is met;
# with a second numpy output (a run under other settings), its time and our ratio to it beside the
# rows it has, under the label (bench/support/side_by_side_table.py reads the files).
side_by_side_table() {
  local beside=()
  [ $# -ge 3 ] && beside=(--beside "$3" "$2")
  /usr/bin/python3 bench/support/side_by_side_table.py "${beside[@]}" - "$out/cpp.json" "$out/np.txt" "$1"
}

# Every bench/marvex_* folder whose run.sh runs numpy_side_by_side (or the folders named), each
# through its own run.sh (its packages, repetitions and numpy arguments), then one table with each
# folder's goals.txt. A folder whose run fails is named with the end of its output; its rows are in
# the table when its benchmarks had run.
side_by_side_all() {
  local folders=("$@") collect failed=()
  if [ ${#folders[@]} -eq 0 ]; then
    for run in bench/marvex_*/run.sh; do
      grep -qE '^numpy_side_by_side(_interleaved)? ' "$run" && folders+=("$(basename "$(dirname "$run")")")
    done
  fi
  collect=$(mktemp -d)
  for name in "${folders[@]}"; do
    echo "running $name" >&2
    SIDE_BY_SIDE_COLLECT=$collect bash "bench/$name/run.sh" >"$collect/$name.log" 2>&1 || failed+=("$name")
  done
  local table=()
  for name in "${folders[@]}"; do
    [ -f "$collect/$name/np.txt" ] || continue
    local goals=bench/$name/goals.txt
    [ -f "$goals" ] || goals=-
    table+=("$name" "$collect/$name/cpp.json" "$collect/$name/np.txt" "$goals")
  done
  [ ${#table[@]} -gt 0 ] && /usr/bin/python3 bench/support/side_by_side_table.py "${table[@]}"
  for name in "${failed[@]}"; do
    echo "$name failed:" && tail -n 5 "$collect/$name.log"
  done
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  rm -rf "$collect"
  [ ${#failed[@]} -eq 0 ]
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  [ "${1:-}" = --all ] || { echo "usage: $0 --all [marvex_folder...]" >&2; exit 2; }
  shift
  side_by_side_all "$@"
fi
