#!/usr/bin/env bash
# print beside matplotlib's Agg savefig in one run, time and peak memory: a 1e6-point line at 150 dpi,
# surf(peaks(1000)) at 800 x 600 and imagesc(rand(4000, 3000)) at 800 x 600, on the GPU path (the one print
# takes whenever a device exists) and on the software painter. Every case runs in a process of its own
# (its peak resident size is the process's), pinned to CPUS (default 0-3), marvex and matplotlib
# interleaved, three rounds; the table shows the medians and the machine's load, and a last line what the
# GPU path itself costs before any data.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module "matplotlib, mpl_toolkits.mplot3d, numpy" python3-matplotlib python3-numpy

bash scripts/build.sh --bench --configure-only
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} cmake --build build --target marvex_plotting_bench >/dev/null

cpus=${CPUS:-0-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
names=(line surf image)
echo "load before: $(uptime)"
for round in 1 2 3; do
  for kind in 0 1 2; do
    for gpu in 1 0; do
      taskset -c "$cpus" ./build/bench/marvex_plotting/marvex_plotting_bench \
        --benchmark_filter="BM_PrintFigure/case:$kind/gpu:$gpu\$" --benchmark_repetitions=3 \
        --benchmark_format=json 2>/dev/null |
        /usr/bin/python3 -c 'import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
times = sorted(b["real_time"] for b in runs)
print(times[len(times) // 2], max(b["peak_rss_mb"] for b in runs))' >"$out/marvex_${kind}_${gpu}_$round"
    done
    taskset -c "$cpus" /usr/bin/python3 bench/marvex_plotting/matplotlib_print_bench.py "${names[$kind]}" |
      awk 'NR == 1 {t = $2} $1 == "peak_rss_mb" {print t, $2}' >"$out/mpl_${kind}_$round"
  done
done
for stage in 0 1 2; do
  taskset -c "$cpus" ./build/bench/marvex_plotting/marvex_plotting_bench \
    --benchmark_filter="BM_GpuFixedCost/stage:$stage/" --benchmark_format=json 2>/dev/null |
    /usr/bin/python3 -c 'import json, sys
b = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"][0]
print(b["peak_rss_mb"] - b["rss_before_mb"])' >"$out/fixed_$stage"
done
echo "load after:  $(uptime)"

/usr/bin/python3 - "$out" <<'PY'
import os, statistics, sys
out = sys.argv[1]
def median(prefix):
    rows = [list(map(float, open(os.path.join(out, f"{prefix}_{r}")).read().split())) for r in (1, 2, 3)]
    return statistics.median(r[0] for r in rows), max(r[1] for r in rows)
labels = ("print 1e6-point line -r150", "print surf(peaks(1000)) 800 x 600", "print imagesc(rand(4000,3000)) 800 x 600")
print(f"{'case':<40}{'path':>9}{'marvex ms':>11}{'mpl ms':>9}{'mpl/marvex':>12}{'marvex MB':>11}{'mpl MB':>8}")
for kind, label in enumerate(labels):
    mpl_ms, mpl_mb = median(f"mpl_{kind}")
    for gpu, path in ((1, "GPU"), (0, "software")):
        ms, mb = median(f"marvex_{kind}_{gpu}")
        print(f"{label:<40}{path:>9}{ms:>11.1f}{mpl_ms:>9.1f}{mpl_ms / ms:>11.2f}x{mb:>11.0f}{mpl_mb:>8.0f}")
print("goal: marvex at or under matplotlib's time on the GPU path; under 1024 MB for the image")
fixed = [float(open(os.path.join(out, f"fixed_{s}")).read()) for s in (0, 1, 2)]
print(f"the GPU path's own cost, over the process's peak before it (a process each): the device alone "
      f"+{fixed[0]:.0f} MB; a first print of a two-point line at 80 x 60 +{fixed[1]:.0f} MB (the driver compiles "
      f"its pipelines at their first draw), at 800 x 600 +{fixed[2]:.0f} MB")
PY
