#!/usr/bin/env bash
# The chart builtins beside matplotlib and numpy in one run: builds the C++ benchmark, installs
# Debian's matplotlib when it is missing, runs both on the same data, and prints milliseconds per
# call side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! /usr/bin/python3 -c "import matplotlib" 2>/dev/null; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get install -y --no-install-recommends python3-matplotlib >/dev/null
fi

bash scripts/build.sh --bench --configure-only
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} cmake --build build --target marvex_charts_bench >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
./build/bench/marvex_plotting/marvex_charts_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$out/cpp.json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 bench/marvex_plotting/matplotlib_charts.py 3 >"$out/mpl.txt"

/usr/bin/python3 - "$out/cpp.json" "$out/mpl.txt" <<'PY'
import json, sys
cpp = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        cpp[b["run_name"].split("/")[0]] = b["real_time"]
mpl = {}
for line in open(sys.argv[2]).read().splitlines():
    name, n, ms = line.split()
    mpl[name] = (int(n), float(ms))
print(f"{'case':<58}{'n':>10}{'marvex ms':>11}{'other ms':>10}{'speed-up':>10}")
for case, other, label in (("BM_Bar", "bar", "bar(Y) vs ax.bar"),
                           ("BM_Scatter", "scatter", "scatter(x,y,36,c) vs ax.scatter(s=36, c=c)"),
                           ("BM_Hist", "histogram", "hist(X,100) counts vs np.histogram(x, 100)"),
                           ("BM_Quiver", "quiver", "quiver(U,V) 500x500 vs ax.quiver"),
                           ("BM_PrintScatter", "savefig_scatter", "print 800x600 of the scatter vs Agg savefig")):
    n, other_ms = mpl[other]
    ms = cpp[case]
    print(f"{label:<58}{n:>10}{ms:>11.1f}{other_ms:>10.1f}{other_ms / ms:>9.1f}x")
PY
