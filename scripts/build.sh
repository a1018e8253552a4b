#!/usr/bin/env bash
# Configures and builds the C++ tree (Ninja, ccache).
#   scripts/build.sh          build/: RelWithDebInfo, with the benchmarks (what scripts/run.sh uses)
#   scripts/build.sh --test   build-test/: the Test build type (no debug information), no benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BENCH=ON)
if [ "${1:-}" = "--test" ]; then
  dir=build-test
  config=(-DCMAKE_BUILD_TYPE=Test -DQV_BENCH=OFF)
fi
if [ ! -f "$dir/build.ninja" ]; then
  cmake -G Ninja -B "$dir" -S . "${config[@]}"
fi
cmake --build "$dir"
