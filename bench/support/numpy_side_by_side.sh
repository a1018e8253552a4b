# Sourced by the benchmark scripts that print a C++ benchmark beside numpy in one run.
source bench/support/debian_packages.sh
# numpy_side_by_side <folder> <repetitions> [numpy script arguments...]: installs Debian's numpy when
# it is missing, builds bench/<folder>'s target <folder>_bench, runs it (medians as JSON in
# $out/cpp.json) and bench/<folder>/numpy_bench.py (its lines in $out/np.txt).
numpy_side_by_side() {
  local name=$1 repetitions=$2
  shift 2
  need_python_module numpy python3-numpy
  bash scripts/build.sh --bench --configure-only
  cmake --build build --target "${name}_bench" >/dev/null
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  "./build/bench/$name/${name}_bench" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_format=json --benchmark_out="$out/cpp.json" \
    --benchmark_out_format=json >/dev/null
  /usr/bin/python3 "bench/$name/numpy_bench.py" "$@" >"$out/np.txt"
}

# side_by_side_table <goals file>: after numpy_side_by_side, one table of the medians: builtin, size,
# our time, numpy's time, their ratio, the builtin's goal and whether it is met. The C++ benchmarks are
# named builtin/size and numpy's lines read "builtin/size<TAB>ms"; the goals file has one
# "builtin<TAB><=ratio" (or "<ratio") line per builtin.
side_by_side_table() {
  /usr/bin/python3 - "$out/cpp.json" "$out/np.txt" "$1" <<'PY'
import json, sys
ours = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        ours[b["run_name"].removesuffix("/real_time")] = b["real_time"]
theirs = dict(line.rsplit("\t", 1) for line in open(sys.argv[2]).read().splitlines() if line)
goals = {}
for line in open(sys.argv[3]):
    if line.strip() and not line.startswith("#"):
        name, goal = line.split()
        goals[name] = goal
print(f"{'builtin':<9}{'size':<18}{'ours ms':>10}{'numpy ms':>10}{'ratio':>8}{'goal':>7}  met")
met_all = True
for run, ms in ours.items():
    name, size = run.split("/", 1)
    if run not in theirs:
        continue
    np_ms = float(theirs[run])
    ratio = ms / np_ms if np_ms > 0 else float("inf")
    goal = goals.get(name, "")
    met = "" if not goal else ("yes" if (ratio < float(goal[1:]) if goal[1] != "=" else ratio <= float(goal[2:])) else "no")
    met_all &= met != "no"
    print(f"{name:<9}{size:<18}{ms:>10.3f}{np_ms:>10.3f}{ratio:>7.2f}x{goal:>7}  {met}")
print("every goal met" if met_all else "some goals missed")
PY
}
