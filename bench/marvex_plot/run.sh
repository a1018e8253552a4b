#!/usr/bin/env bash
# Plot geometry and PNG exports (software and GPU paths) beside matplotlib in one run: builds the C++
# benchmark, installs Debian's matplotlib when it is missing, runs both, and prints milliseconds per call
# and bytes per item side by side. Then the compute packing and the builtins' device paths on lavapipe
# beside their host paths.
# KEEP_FREED_MEMORY=1 runs both processes with glibc keeping freed memory (no fresh pages per call),
# as a long-lived renderer's heap would.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module "matplotlib, mpl_toolkits.mplot3d" python3-matplotlib

bash scripts/build.sh --bench --configure-only
cmake --build build --target marvex_plot_bench >/dev/null

if [ "${KEEP_FREED_MEMORY:-0}" = 1 ]; then
  export GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4294967295:glibc.malloc.trim_threshold=4294967295
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
./build/bench/marvex_plot/marvex_plot_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$out/cpp.json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 bench/marvex_plot/matplotlib_bench.py "$@" >"$out/mpl.txt"

/usr/bin/python3 - "$out/cpp.json" "$out/mpl.txt" <<'PY'
import json, sys
cpp = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name, n = b["run_name"].split("/")
    cpp[(name, int(n))] = (b["real_time"], b["bytes_per_item"])
lines = open(sys.argv[2]).read().splitlines()
print(lines[0])
mpl = {}
for line in lines[1:]:
    name, n, ms, per = line.split()
    mpl[(name, int(n))] = (float(ms), float(per))
pairs = [("BM_DashedLine2d", "dashed_line_2d"), ("BM_Line3dTube", "line_3d"),
         ("BM_HexagonPatch", "hexagon_patch_build"), ("BM_HexagonPatch", "hexagon_patch_projected"),
         ("BM_ExportLinePng", "export_line_png"), ("BM_ExportSurfacePng", "export_surface_png"),
         ("BM_GpuExportLinePng", "export_line_png"), ("BM_GpuExportSurfacePng", "export_surface_png")]
print(f"{'case':<44}{'n':>9}{'marvex ms':>11}{'mpl ms':>9}{'speed-up':>10}{'marvex B/item':>15}{'mpl B/item':>12}")
for c, m in pairs:
    for (name, n), (ms, per) in sorted(mpl.items()):
        if name != m or (c, n) not in cpp:
            continue
        cms, cper = cpp[(c, n)]
        # An export's bytes per item come from the process's peak, which earlier cases raise: the
        # table below runs each export alone.
        cper_text = "below" if "Export" in c else f"{cper:.0f}"
        print(f"{c + ' vs ' + m:<44}{n:>9}{cms:>11.2f}{ms:>9.2f}{ms / cms:>9.2f}x{cper_text:>15}{per:>12.0f}")
PY

# Peak resident size of each whole PNG export, every case in a process of its own; for the GPU path also
# the first export of the process (instance, device, pipelines and their compilation at the first draw).
echo
echo "the benchmark process runs with glibc's trim threshold at 256 MiB and mmap threshold at 32 MiB (mallopt)"
printf '%-44s%16s%13s%18s\n' "export (800 x 600 PNG)" "marvex peak MB" "mpl peak MB" "first export ms"
for pair in BM_ExportLinePng:export_line_png BM_ExportSurfacePng:export_surface_png \
            BM_GpuExportLinePng:export_line_png BM_GpuExportSurfacePng:export_surface_png; do
  c=${pair%%:*}
  m=${pair##*:}
  read -r cpp_mb first_ms < <(./build/bench/marvex_plot/marvex_plot_bench --benchmark_filter="$c" --benchmark_format=json 2>/dev/null |
    /usr/bin/python3 -c 'import json,sys; b = json.load(sys.stdin)["benchmarks"][0]; f = b.get("first_export_ms", float("nan"))
print("%.1f %s" % (b["peak_rss_mb"], "-" if f != f else "%.0f" % f))')
  mpl_mb=$(/usr/bin/python3 bench/marvex_plot/matplotlib_bench.py --quick "$m" | awk '$1 == "peak_rss_mb" {print $2}')
  printf '%-44s%16s%13s%18s\n' "$c vs $m" "$cpp_mb" "$mpl_mb" "$first_ms"
done

# Compute packing on lavapipe beside the host geometry and matplotlib's artists (created, not drawn). The
# surface and image host rows are the builtins on host data with their render data.
cmake --build build --target marvex_plot_pack_bench >/dev/null
./build/bench/marvex_plot/marvex_plot_pack_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$out/pack.json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 bench/marvex_plot/matplotlib_pack_bench.py >"$out/mpl_pack.txt"
echo
/usr/bin/python3 - "$out/pack.json" "$out/mpl_pack.txt" <<'PY'
import json, sys
runs, skipped = {}, {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name, n = b["run_name"].split("/")[:2]
    if b.get("error_occurred"):
        skipped[(name, int(n))] = b.get("error_message", "")
    if b.get("aggregate_name") != "median":
        continue
    runs[(name, int(n))] = (b["real_time"], b.get("first_use_ms", float("nan")))
mpl = {}
for line in open(sys.argv[2]).read().splitlines()[1:]:
    name, n, ms = line.split()
    mpl[(name, int(n))] = float(ms)
nan = float("nan")
print(f"{'packing on lavapipe':<22}{'n':>10}{'pack ms':>10}{'host ms':>10}{'pack/host':>11}{'first use ms':>14}{'mpl ms':>10}")
for kind, mname in [("Line", "line"), ("Scatter3", "scatter3"), ("Contour", "contour"), ("Histogram", "histogram"),
                    ("Surface", "surface"), ("Image", "image")]:
    for (name, n) in sorted(k for k in set(runs) | set(skipped) if k[0] == "BM_Host" + kind):
        host = runs[(name, n)][0]
        pack, first = runs.get(("BM_Pack" + kind, n), (nan, nan))
        print(f"{kind:<22}{n:>10}{pack:>10.2f}{host:>10.2f}{pack / host:>10.2f}x{first:>14.1f}{mpl.get((mname, n), nan):>10.2f}")
        if ("BM_Pack" + kind, n) in skipped:
            print(f"  (packing skipped: {skipped[('BM_Pack' + kind, n)]})")
PY

# The device paths of plot, bar, scatter and area beside their host paths for the same figure (builtin
# call and render data), pinned to BENCH_CPUS (default 0-3), device and host rows interleaved, median of
# three rounds; matplotlib's artists for the same figures beside them.
cmake --build build --target marvex_plot_device_bench >/dev/null
echo
echo "load: $(uptime | sed 's/.*load average: //')"
taskset -c "${BENCH_CPUS:-0-3}" ./build/bench/marvex_plot/marvex_plot_device_bench --benchmark_repetitions=3 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$out/device.json" --benchmark_out_format=json >/dev/null
taskset -c "${BENCH_CPUS:-0-3}" /usr/bin/python3 bench/marvex_plot/matplotlib_pack_bench.py --device >"$out/mpl_device.txt"
echo "load: $(uptime | sed 's/.*load average: //')"
/usr/bin/python3 - "$out/device.json" "$out/mpl_device.txt" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name, n = b["run_name"].split("/")[:2]
    runs[(name, int(n))] = b
mpl = {}
for line in open(sys.argv[2]).read().splitlines()[1:]:
    name, n, ms = line.split()
    mpl[(name, int(n))] = float(ms)
nan = float("nan")
print(f"{'device path on lavapipe':<24}{'n':>10}{'device ms':>11}{'host ms':>10}{'device/host':>13}"
      f"{'first use ms':>14}{'mpl ms':>10}  note")
for kind, mname in [("Plot", "plot"), ("Bar", "bar"), ("Scatter", "scatter"), ("Area", "area")]:
    for (name, n) in sorted(k for k in runs if k[0] == "BM_Host" + kind):
        host = runs[(name, n)]["real_time"]
        dev = runs.get(("BM_Device" + kind, n), {})
        ms = dev.get("real_time", nan)
        note = "device path gave way to the host" if dev.get("device_fell_back", 0) >= 0.5 else ""
        print(f"{mname:<24}{n:>10}{ms:>11.2f}{host:>10.2f}{ms / host:>12.2f}x{dev.get('first_use_ms', nan):>14.1f}"
              f"{mpl.get((mname, n), nan):>10.2f}  {note}")
PY
