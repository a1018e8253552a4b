#!/usr/bin/env bash
# rgb2gray, rgb2hsv and rgb2lab of a 3840-by-2160 RGB image and imfilter of a 2048-by-2048 image with
# 3-by-3 and 15-by-15 kernels ('replicate' and 'symmetric') beside numpy formulas with the same
# constants, skimage.color.rgb2lab and scipy.ndimage.correlate in one run: installs Debian's numpy,
# scipy and skimage when missing, builds the benchmark in the release tree and runs it (ours_ms,
# theirs_ms and their ratio per case; goal: ratio <= 1 for the conversions, <= 1.5 for the filters).
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module numpy python3-numpy
need_python_module scipy.ndimage python3-scipy
need_python_module skimage.color python3-skimage

bash scripts/build.sh --bench --configure-only
cmake --build build --target marvex_image_ops_bench >/dev/null
./build/bench/marvex_image_ops/marvex_image_ops_bench "$@"
