#!/usr/bin/env bash
# Configures and builds the C++ tree (Ninja, ccache).
#   scripts/build.sh          build/: the program (target quorvel) and what it links, RelWithDebInfo; builds the
#                             front end's dist first when frontend/node_modules is there and dist is out of date
#   scripts/build.sh --bench  build/: every benchmark (target qv_bench_all)
#   scripts/build.sh --test   build-test/: the Test build type (no debug information), no benchmarks; embeds the
#                             frontend/dist that the front-end tests built (no front-end build of its own)
#   scripts/build.sh --fuzz   build-fuzz/: the libFuzzer targets alone under sanitizers (clang), Test type
#   scripts/build.sh --sanitize address|thread
#                             build-asan/ or build-tsan/: every target, tests included, under AddressSanitizer
#                             with UndefinedBehaviorSanitizer or under ThreadSanitizer (GCC's), Test type
# A last argument --configure-only stops after configuring. A tree configured earlier with another build
# type is configured again.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --sanitize ]; then
  case "${2:-}" in
    address) dir=build-asan ;;
    thread) dir=build-tsan ;;
    *) echo "usage: scripts/build.sh --sanitize address|thread [--configure-only]" >&2; exit 2 ;;
  esac
  type=Test target=all
  config=(-DQV_SANITIZE="$2" -DQV_BENCH=OFF -DQV_FRONTEND_BUILD=OFF "-DCMAKE_C_FLAGS_TEST=-O0 -g1"
          "-DCMAKE_CXX_FLAGS_TEST=-O0 -g1")
  set -- "$1" "${3:-}"
fi
case "${1:-}" in
  --sanitize) ;;
  "") dir=build type=RelWithDebInfo target=quorvel config=(-DQV_BENCH=ON -DQV_FRONTEND_BUILD=OFF) ;;
  --bench) dir=build type=RelWithDebInfo target=qv_bench_all config=(-DQV_BENCH=ON -DQV_FRONTEND_BUILD=OFF) ;;
  --test) dir=build-test type=Test target=all config=(-DQV_BENCH=OFF -DQV_FRONTEND_BUILD=OFF) ;;
  --fuzz) dir=build-fuzz type=Test target=qv_fuzz_all
          config=(-DQV_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: scripts/build.sh [--bench|--test|--fuzz|--sanitize address|thread] [--configure-only]" >&2; exit 2 ;;
esac
# The program embeds frontend/dist: build it when its sources are newer than the last build, before
# configuring, so that the configure step already sees its files.
if [ -z "${1:-}" ] && [ "${2:-}" != "--configure-only" ] && [ -d frontend/node_modules ]; then
  stamp=$dir/frontend-dist.stamp
  if [ ! -f "$stamp" ] || [ -n "$(find frontend/src frontend/public frontend/index.html frontend/package.json \
      frontend/vite.config.ts frontend/tsconfig.json -newer "$stamp" -print -quit 2>/dev/null)" ] \
      || [ ! -f frontend/dist/index.html ]; then
    echo "== building the front end"
    (cd frontend && npm run --silent build)
    mkdir -p "$dir" && touch "$stamp"
  fi
fi
if [ ! -f "$dir/build.ninja" ] || ! grep -qx "CMAKE_BUILD_TYPE:STRING=$type" "$dir/CMakeCache.txt"; then
  cmake -G Ninja -B "$dir" -S . -DCMAKE_BUILD_TYPE="$type" "${config[@]}" >/dev/null
fi
[ "${2:-}" = "--configure-only" ] && exit 0

[ -z "${1:-}" ] && echo "== building the program"
cmake --build "$dir" --target "$target"
