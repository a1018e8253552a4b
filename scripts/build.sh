#!/usr/bin/env bash
# Configures and builds the C++ tree into build/ (Ninja, ccache).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/build.ninja ]; then
  cmake -G Ninja -B build -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build
