#!/usr/bin/env bash
# Configures and builds the C++ tree (Ninja, ccache).
#   scripts/build.sh          build/: RelWithDebInfo with the benchmarks (what scripts/run.sh uses)
#   scripts/build.sh --test   build-test/: the Test build type (no debug information), no benchmarks; embeds the
#                             frontend/dist that the front-end tests built (no front-end build of its own)
#   scripts/build.sh --fuzz   build-fuzz/: the libFuzzer targets alone under sanitizers (clang), Test type
# A second argument --configure-only stops after configuring. A tree configured earlier with another build
# type is configured again.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  "") dir=build type=RelWithDebInfo target=all config=(-DQV_BENCH=ON) ;;
  --test) dir=build-test type=Test target=all config=(-DQV_BENCH=OFF -DQV_FRONTEND_BUILD=OFF) ;;
  --fuzz) dir=build-fuzz type=Test target=qv_fuzz_all
          config=(-DQV_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: scripts/build.sh [--test|--fuzz] [--configure-only]" >&2; exit 2 ;;
esac
if [ ! -f "$dir/build.ninja" ] || ! grep -qx "CMAKE_BUILD_TYPE:STRING=$type" "$dir/CMakeCache.txt"; then
  cmake -G Ninja -B "$dir" -S . -DCMAKE_BUILD_TYPE="$type" "${config[@]}"
fi
[ "${2:-}" = "--configure-only" ] && exit 0
cmake --build "$dir" --target "$target"
