#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the front-end tests, unit and integration tests
# (the window's under xvfb-run), and the fuzz targets for a bounded time. The test builds (build-test/,
# build-fuzz/) carry no debug information and no benchmarks; scripts/build.sh's build/ is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/install-deps.sh

# The front end first: the frontend/dist that its tests build is what the test build embeds.
if [ -f frontend/package.json ]; then
  echo "== front end"
  (cd frontend && npm run --silent test:all)
fi

bash scripts/build.sh --test

echo "== C++ tests"
(cd build-test && ctest --output-on-failure -j"$jobs")

echo "== fuzz targets"
bash scripts/build.sh --fuzz
(cd build-fuzz && ctest --output-on-failure -j"$jobs")
