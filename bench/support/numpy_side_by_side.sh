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
