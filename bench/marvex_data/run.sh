#!/usr/bin/env bash
# The dataset store beside zarr (Debian's python3-zarr, installed when missing) and Python's
# os.scandir and shutil.copytree in one run: builds the C++ benchmark and runs it; each case prints
# our milliseconds per operation, zarr's or Python's, and their ratio (goal: ratio <= 2 beside zarr,
# <= 1 beside Python), and the whole-array case the megabytes each side stored.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module zarr python3-zarr

bash scripts/build.sh --bench --configure-only
cmake --build build --target marvex_data_bench >/dev/null
./build/bench/marvex_data/marvex_data_bench "$@"
