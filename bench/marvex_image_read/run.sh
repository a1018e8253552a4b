#!/usr/bin/env bash
# imread of a 4000 x 3000 PNG and JPEG beside Pillow plus numpy.asarray in one run: installs Debian's
# Pillow and numpy when missing, builds the C++ benchmark and runs it ROUNDS times (default 3), both
# sides pinned to one core (the last; MARVEX_BENCH_CPU picks another, MARVEX_BENCH_CPU=none leaves
# them unpinned) and alternating within each round; prints each round's milliseconds per read, the
# medians over the rounds and their ratio (goal: <= 1), the bound of a read (the decode alone plus
# the array's doubles written in order) over Pillow's time, the memory each side's read adds at its
# peak, and the machine's load.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module "PIL, numpy" python3-pil python3-numpy

bash scripts/build.sh --bench --configure-only
cmake --build build --target marvex_image_read_bench >/dev/null
bin=./build/bench/marvex_image_read/marvex_image_read_bench
cpu=${MARVEX_BENCH_CPU:-$(( $(nproc) - 1 ))}
pin=()
if [ "$cpu" != none ] && [ "$(nproc)" -gt 1 ]; then pin=(taskset -c "$cpu"); fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
for r in $(seq 1 "${ROUNDS:-3}"); do
  "${pin[@]}" "$bin" --benchmark_format=json --benchmark_out="$out/round_$r.json" --benchmark_out_format=json "$@" \
    >/dev/null
done
/usr/bin/python3 - "$out" <<'PY'
import glob, json, os, statistics, sys
rows = {}
for path in sorted(glob.glob(os.path.join(sys.argv[1], "round_*.json"))):
    for b in json.load(open(path))["benchmarks"]:
        rows.setdefault(b["run_name"].split("/")[0], []).append(b)
print(f"{'case':<16}{'round':>6}{'imread ms':>12}{'Pillow ms':>12}{'ratio':>8}{'decode ms':>12}{'bound ms':>10}"
      f"{'bound/Pillow':>14}")
def row(name, label, ours, theirs, decode, bound):
    print(f"{name:<16}{label:>6}{ours:>12.1f}{theirs:>12.1f}{ours / theirs:>7.2f}x{decode:>12.1f}{bound:>10.1f}"
          f"{bound / theirs:>13.2f}x")
for name, runs in rows.items():
    for i, b in enumerate(runs, 1):
        row(name, i, b["ours_ms"], b["theirs_ms"], b["decode_ms"], b["bound_ms"])
    row(name, "median", *(statistics.median(b[k] for b in runs) for k in ("ours_ms", "theirs_ms", "decode_ms", "bound_ms")))
PY
echo
echo "peak memory added by one read (fresh process each):"
"${pin[@]}" "$bin" --peak
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
