#!/usr/bin/env bash
# dir, ls, copyfile and movefile beside Python's os.scandir, glob.glob, shutil.copytree and
# shutil.move (Debian's python3) in one run: builds the C++ benchmark, runs both over trees of their
# own in private temporary folders, and prints milliseconds side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/build.sh --bench --configure-only
cmake --build build --target marvex_folders_bench >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The trees live in memory (tmpfs) when it is there, so the figures are of the code, not of the disk.
[ -d /dev/shm ] && export TMPDIR=/dev/shm
./build/bench/marvex_folders/marvex_folders_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$out/cpp.json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 bench/marvex_folders/python_bench.py 5 >"$out/py.txt"

/usr/bin/python3 - "$out/cpp.json" "$out/py.txt" <<'PY'
import json, sys
cpp = {b["run_name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
       if b.get("aggregate_name") == "median"}
labels = {"BM_dir_files": "dir, 1e5 files", "BM_ls_files": "ls, 1e5 files",
          "BM_dir_wildcard": "dir */f.txt, 1e4 folders", "BM_copyfile_tree": "copyfile, 1e5-file tree",
          "BM_movefile_tree": "movefile there and back"}
print(f"{'case':<28}{'python':<18}{'marvex ms':>10}{'python ms':>11}{'python/marvex':>15}")
for line in open(sys.argv[2]):
    name, what, ms = line.split()
    ms = float(ms)
    mine = cpp[name]
    print(f"{labels[name]:<28}{what:<18}{mine:>10.2f}{ms:>11.2f}{ms / mine:>14.2f}x")
PY
