#!/usr/bin/env bash
# The file builtins beside numpy's tofile/fromfile, Python's line iteration, open().read()/write()
# and '%g' formatting (Debian's python3-numpy) in one run: builds the C++ benchmark, installs numpy
# when it is missing, runs both on tmpfs and prints milliseconds side by side.
# FILEIO_BENCH_MB (default 1024) sizes the binary files, FILEIO_BENCH_TEXT_MB (default 500) the text.
set -euo pipefail
cd "$(dirname "$0")/../.."

export FILEIO_BENCH_MB=${FILEIO_BENCH_MB:-1024} FILEIO_BENCH_TEXT_MB=${FILEIO_BENCH_TEXT_MB:-500}
source bench/support/numpy_side_by_side.sh
numpy_side_by_side marvex_fileio 3 3 "$FILEIO_BENCH_MB" "$FILEIO_BENCH_TEXT_MB"

/usr/bin/python3 - "$out/cpp.json" "$out/np.txt" <<'PY'
import json, sys
cpp = {b["run_name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
       if b.get("aggregate_name") == "median"}
print(f"{'case':<22}{'python side':<26}{'marvex ms':>11}{'theirs ms':>11}{'theirs/marvex':>15}")
for line in open(sys.argv[2]):
    name, what, ms = line.split()
    ms = float(ms)
    mine = cpp[name]
    print(f"{name:<22}{what:<26}{mine:>11.1f}{ms:>11.1f}{ms / mine:>14.2f}x")
PY
