#!/usr/bin/env bash
# The dataset store beside zarr (Debian's python3-zarr, installed when missing) and Python's
# os.scandir and shutil.copytree in one run: builds the C++ benchmark and runs it; each case prints
# our milliseconds per operation, zarr's or Python's, and their ratio (goal: ratio <= 2 beside zarr,
# <= 1 beside Python), and the whole-array case the megabytes each side stored.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! /usr/bin/python3 -c "import zarr" 2>/dev/null; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get install -y --no-install-recommends python3-zarr >/dev/null
fi

bash scripts/build.sh --bench --configure-only
cmake --build build --target marvex_data_bench >/dev/null
./build/bench/marvex_data/marvex_data_bench "$@"
