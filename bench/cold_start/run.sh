#!/usr/bin/env bash
# Cold start of the program under Xvfb to the page's first set_app_ready call, beside headless Chromium
# loading the same built page with the fake back end (see cold_start.mjs). Builds the program (build/,
# embedding frontend/dist) unless QUORVEL names one; BUILD_JOBS limits the build's jobs. Starts a virtual X
# server of its own.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_debian_package xvfb
need_debian_package chromium

[ -f frontend/dist/index.html ] || (cd frontend && npm run --silent build)
if [ -z "${QUORVEL:-}" ]; then
  bash scripts/build.sh "" --configure-only
  cmake --build build --target quorvel -- -j"${BUILD_JOBS:-$(nproc)}" >/dev/null
  QUORVEL=$PWD/build/app/quorvel
fi

xvfb-run -a -s "-screen 0 1600x1000x24" env QUORVEL="$QUORVEL" node bench/cold_start/cold_start.mjs "$@"
