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
  need_python_module numpy python3-numpy
  bash scripts/build.sh --bench --configure-only
  cmake --build build --target "${name}_bench" -j3 >/dev/null
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  "./build/bench/$name/${name}_bench" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_format=json --benchmark_out="$out/cpp.json" \
    --benchmark_out_format=json >/dev/null
  /usr/bin/python3 "bench/$name/numpy_bench.py" "$@" >"$out/np.txt"
  if [ -n "${SIDE_BY_SIDE_COLLECT:-}" ]; then
    mkdir -p "$SIDE_BY_SIDE_COLLECT/$name"
    cp "$out/cpp.json" "$out/np.txt" "$SIDE_BY_SIDE_COLLECT/$name/"
  fi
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
      grep -q '^numpy_side_by_side ' "$run" && folders+=("$(basename "$(dirname "$run")")")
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
