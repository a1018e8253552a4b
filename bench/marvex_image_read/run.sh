#!/usr/bin/env bash
# imread of a 4000 x 3000 PNG and JPEG beside Pillow plus numpy.asarray in one run: installs Debian's
# Pillow and numpy when missing, builds the C++ benchmark and runs it; it writes the inputs with
# Pillow, alternates the two sides and prints milliseconds per read and their ratio (goal: <= 1).
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_python_module "PIL, numpy" python3-pil python3-numpy

bash scripts/build.sh --bench --configure-only
cmake --build build --target marvex_image_read_bench >/dev/null
./build/bench/marvex_image_read/marvex_image_read_bench "$@"
