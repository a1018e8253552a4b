#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit and integration tests, the fuzz targets
# for a bounded time, and the front-end tests. The test builds (build-test/, build-fuzz/) carry no
# debug information and no benchmarks; scripts/build.sh's build/ is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/install-deps.sh
bash scripts/build.sh --test

echo "== C++ tests"
(cd build-test && ctest --output-on-failure -j"$jobs")

echo "== fuzz targets"
if [ ! -f build-fuzz/build.ninja ]; then
  cmake -G Ninja -B build-fuzz -S . -DQV_FUZZ=ON -DCMAKE_BUILD_TYPE=Test \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
fi
cmake --build build-fuzz --target qv_fuzz_all
(cd build-fuzz && ctest --output-on-failure -j"$jobs")

if [ -f frontend/package.json ]; then
  echo "== front end"
  (cd frontend && npm run --silent test:all)
fi
