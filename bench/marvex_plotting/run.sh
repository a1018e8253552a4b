#!/usr/bin/env bash
# Line placement and the axes commands beside matplotlib in one run: builds the C++ benchmark,
# installs Debian's matplotlib when it is missing, runs both, and prints milliseconds per 100,000
# placements or calls side by side, with the handle decodes of the placed lines, and get/set of a
# line's properties in a figure of nine subplots; then plot, errorbar and print by name beside
# matplotlib's plot, errorbar and Agg savefig, with each print's peak resident size measured in a
# process of its own; then surf, mesh, patch and print of a surface beside matplotlib's plot_surface,
# plot_wireframe, Poly3DCollection and Agg savefig (FULL_SURFACES=1 adds plot_surface and
# plot_wireframe drawing every row and column of the grid, as surf and mesh do); then contour,
# contourf, imagesc and imshow of a PNG beside matplotlib's contour, contourf and imshow on an Agg
# figure and Pillow's decode.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module "matplotlib, mpl_toolkits.mplot3d" python3-matplotlib
need_python_module "PIL" python3-pil

bash scripts/build.sh --bench --configure-only
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} cmake --build build --target marvex_plotting_bench >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# A 4000-by-3000 photo-like PNG (smooth gradients with a little noise) for imshow and Pillow.
/usr/bin/python3 -c '
import sys, numpy as np
from PIL import Image
y, x = np.mgrid[0:3000, 0:4000]
rng = np.random.default_rng(3)
rgb = np.stack([128 + 100 * np.sin(x / 300.0), 128 + 100 * np.cos(y / 200.0), (x + y) % 256], axis=-1)
rgb = np.clip(rgb + rng.normal(0, 4, rgb.shape), 0, 255).astype(np.uint8)
Image.fromarray(rgb, "RGB").save(sys.argv[1])' "$out/photo.png"
export QV_BENCH_PNG="$out/photo.png"
./build/bench/marvex_plotting/marvex_plotting_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$out/cpp.json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 bench/marvex_plotting/matplotlib_bench.py 100000 3 >"$out/mpl.txt"
/usr/bin/python3 bench/marvex_plotting/matplotlib_export_bench.py >"$out/mpl_export.txt"
/usr/bin/python3 bench/marvex_plotting/matplotlib_surface_bench.py $([ "${FULL_SURFACES:-0}" = 1 ] && echo --full) \
  >"$out/mpl_surface.txt"
/usr/bin/python3 bench/marvex_plotting/matplotlib_contour_bench.py "$out/photo.png" >"$out/mpl_contour.txt"

/usr/bin/python3 - "$out/cpp.json" "$out/mpl.txt" <<'PY'
import json, sys
cpp = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median" and b["run_name"].split("/")[0] not in (
            "BM_Plot", "BM_Errorbar", "BM_Print", "BM_Surf", "BM_Mesh", "BM_Patch", "BM_PrintSurface",
            "BM_Contour", "BM_Contourf", "BM_Imagesc", "BM_ImshowPng", "BM_PrintFigure",
            "BM_GetColorBesideMatplotlib", "BM_GpuFixedCost"):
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

echo
/usr/bin/python3 - "$out/cpp.json" "$out/mpl_export.txt" <<'PY'
import json, sys
cpp = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
       if b.get("aggregate_name") == "median"}
lines = open(sys.argv[2]).read().splitlines()
print(lines[0])
mpl = dict((l.split()[0], float(l.split()[1])) for l in lines[1:])
print(f"{'case':<52}{'marvex ms':>11}{'mpl ms':>10}{'speed-up':>10}{'goal':>6}")
rows = [("plot(x, y), 1e7 points vs ax.plot", "BM_Plot/10000000", "plot_1e7"),
        ("errorbar(x, y, e), 1e5 points vs ax.errorbar", "BM_Errorbar/100000", "errorbar_1e5")]
for kind, label in ((0, "line"), (1, "subplots")):
    for dpi in (150, 300):
        for gpu, path in ((1, "GPU"), (0, "software")):
            rows.append((f"print {label} -r{dpi} ({path}) vs savefig", f"BM_Print/kind:{kind}/dpi:{dpi}/gpu:{gpu}",
                         f"savefig_{label}_{dpi}"))
for label, c, m in rows:
    print(f"{label:<52}{cpp[c]:>11.2f}{mpl[m]:>10.2f}{mpl[m] / cpp[c]:>9.2f}x{'1x':>6}")
PY

echo
/usr/bin/python3 - "$out/cpp.json" "$out/mpl_surface.txt" <<'PY'
import json, sys
cpp = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
       if b.get("aggregate_name") == "median"}
lines = open(sys.argv[2]).read().splitlines()
print(lines[0], "(plot_surface and plot_wireframe sample 50 rows and columns unless marked full)")
mpl = dict((l.split()[0], float(l.split()[1])) for l in lines[1:])
print(f"{'case':<58}{'marvex ms':>11}{'mpl ms':>10}{'speed-up':>10}{'goal':>6}")
rows = [("surf(x, y, Z), 2000 x 2000 vs plot_surface", "BM_Surf/2000", "plot_surface"),
        ("surf(x, y, Z), 2000 x 2000 vs plot_surface (full)", "BM_Surf/2000", "plot_surface_full"),
        ("mesh(x, y, Z), 2000 x 2000 vs plot_wireframe", "BM_Mesh/2000", "plot_wireframe"),
        ("mesh(x, y, Z), 2000 x 2000 vs plot_wireframe (full)", "BM_Mesh/2000", "plot_wireframe_full"),
        ("patch Faces/Vertices, 1e5 triangles vs Poly3DCollection", "BM_Patch/100000", "poly3dcollection"),
        ("print surface 800 x 600 (GPU) vs savefig", "BM_PrintSurface/gpu:1", "savefig_surface"),
        ("print surface 800 x 600 (software) vs savefig", "BM_PrintSurface/gpu:0", "savefig_surface")]
for label, c, m in rows:
    if m in mpl:
        print(f"{label:<58}{cpp[c]:>11.2f}{mpl[m]:>10.2f}{mpl[m] / cpp[c]:>9.2f}x{'1x':>6}")
PY

echo
/usr/bin/python3 - "$out/cpp.json" "$out/mpl_contour.txt" <<'PY'
import json, sys
cpp = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
       if b.get("aggregate_name") == "median"}
lines = open(sys.argv[2]).read().splitlines()
print(lines[0], "(imshow alone defers its resampling to the draw; the draw rows include it at 800 x 600)")
mpl = dict((l.split()[0], float(l.split()[1])) for l in lines[1:])
print(f"{'case':<62}{'marvex ms':>11}{'mpl ms':>10}{'speed-up':>10}{'goal':>6}")
rows = [("contour(Z, 10), 2000 x 2000 vs ax.contour", "BM_Contour/2000", "contour"),
        ("contourf(Z, 11), 10 bands, 2000 x 2000 vs ax.contourf", "BM_Contourf/2000", "contourf"),
        ("imagesc(C), 4000 x 4000 vs ax.imshow", "BM_Imagesc/4000", "imshow_matrix"),
        ("imagesc(C), 4000 x 4000 vs ax.imshow + draw", "BM_Imagesc/4000", "imshow_matrix_draw"),
        ("imshow(png), 4000 x 3000 vs Pillow decode", "BM_ImshowPng", "pillow_decode"),
        ("imshow(png), 4000 x 3000 vs Pillow decode + ax.imshow", "BM_ImshowPng", "pillow_imshow"),
        ("imshow(png), 4000 x 3000 vs decode + ax.imshow + draw", "BM_ImshowPng", "pillow_imshow_draw")]
for label, c, m in rows:
    print(f"{label:<62}{cpp[c]:>11.2f}{mpl[m]:>10.2f}{mpl[m] / cpp[c]:>9.2f}x{'1x':>6}")
PY

# Peak resident size of each print case, every case in a process of its own (goal: under 2x matplotlib's).
echo
printf '%-52s%16s%13s\n' "print (the benchmark process holds the figure)" "marvex peak MB" "mpl peak MB"
for kind in 0 1; do
  label=$([ $kind = 0 ] && echo line || echo subplots)
  for dpi in 150 300; do
    for gpu in 1 0; do
      cpp_mb=$(./build/bench/marvex_plotting/marvex_plotting_bench --benchmark_filter="BM_Print/kind:$kind/dpi:$dpi/gpu:$gpu\$" \
        --benchmark_format=json 2>/dev/null | /usr/bin/python3 -c 'import json,sys; print("%.1f" % json.load(sys.stdin)["benchmarks"][0]["peak_rss_mb"])')
      mpl_mb=$(/usr/bin/python3 bench/marvex_plotting/matplotlib_export_bench.py "savefig_${label}_$dpi" | awk '$1 == "peak_rss_mb" {print $2}')
      printf '%-52s%16s%13s\n' "print $label -r$dpi ($([ $gpu = 1 ] && echo GPU || echo software))" "$cpp_mb" "$mpl_mb"
    done
  done
done

# get of one property beside matplotlib's attribute read, the two alternating in the benchmark itself
# (goal: within 3x): the median over the repetitions of each side's median.
echo
/usr/bin/python3 - "$out/cpp.json" <<'PY'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median" and b["run_name"].startswith("BM_GetColorBesideMatplotlib"):
        ours, theirs = b["ours_ms"], b["theirs_ms"]
        r = ours / theirs
        print(f"get(h,'Color') x {int(b['calls'])} beside line.get_color(): marvex {ours:.1f} ms, matplotlib "
              f"{theirs:.1f} ms, ours/theirs {r:.2f}x, goal <= 3x: {'met' if r <= 3 else 'missed'}")
PY
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
