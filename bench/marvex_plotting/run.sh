#!/usr/bin/env bash
# Line placement and the axes commands beside matplotlib in one run: builds the C++ benchmark,
# installs Debian's matplotlib when it is missing, runs both, and prints milliseconds per 100,000
# placements or calls side by side, with the handle decodes of the placed lines, and get/set of a
# line's properties in a figure of nine subplots.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module "matplotlib" python3-matplotlib

bash scripts/build.sh --bench --configure-only
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} cmake --build build --target marvex_plotting_bench >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
./build/bench/marvex_plotting/marvex_plotting_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$out/cpp.json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 bench/marvex_plotting/matplotlib_bench.py 100000 3 >"$out/mpl.txt"

/usr/bin/python3 - "$out/cpp.json" "$out/mpl.txt" <<'PY'
import json, sys
cpp = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        name, n, *points = b["run_name"].split("/")
        cpp[name + "".join("/" + p for p in points)] = (int(n), b["real_time"])
mpl = {}
for line in open(sys.argv[2]).read().splitlines():
    name, n, ms = line.split()
    mpl[name] = (int(n), float(ms))
print(f"{'case':<44}{'n':>9}{'marvex ms':>11}{'mpl ms':>10}{'speed-up':>10}")
n, ms = cpp["BM_PlaceLinesHoldOn"]
mn, mms = mpl["place_lines_hold_on"]
print(f"{'BM_PlaceLinesHoldOn vs add_line(Line2D)':<44}{n:>9}{ms:>11.1f}{mms:>10.1f}{mms / ms:>9.1f}x")
for case, other, label in (("BM_Title", "title", "title vs ax.set_title"),
                           ("BM_Xlim", "xlim", "xlim([0 1]) vs ax.set_xlim"),
                           ("BM_GridOn", "grid_on", "grid('on') vs ax.grid"),
                           ("BM_Subplot", "subplot", "subplot(2,2,k) vs fig.add_subplot (*)")):
    n, ms = cpp[case]
    mn, mms = mpl[other]
    print(f"{label:<44}{n:>9}{ms:>11.1f}{mms:>10.1f}{mms / ms:>9.1f}x")
n, ms = cpp["BM_DecodeHandles"]
print(f"{'BM_DecodeHandles':<44}{n:>9}{ms:>11.1f}{'-':>10}{'-':>10}")
for points in (1000, 1000000):
    for case, other, label in (("BM_GetColor", "get_color", "get(h,'Color') vs line.get_color()"),
                               ("BM_SetLineWidth", "set_linewidth", "set(h,'LineWidth',2) vs set_linewidth")):
        n, ms = cpp[f"{case}/{points}"]
        mn, mms = mpl[f"{other}_{points}"]
        print(f"{label + f' [{points} pts]':<56}{n:>9}{ms:>11.1f}{mms:>10.1f}{mms / ms:>9.2f}x")
n, ms = cpp["BM_IsGraphicsFloor/1000"]
print(f"{'isgraphics(h) by name (call and decode floor)':<56}{n:>9}{ms:>11.1f}{'-':>10}{'-':>10}")
print("(*) matplotlib timed over 500 calls and scaled to n")
PY
