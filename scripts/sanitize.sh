#!/usr/bin/env bash
# Builds the Marvex test binaries under a sanitizer and runs every Marvex test with it:
#   scripts/sanitize.sh address [ctest arguments]   build-asan/: AddressSanitizer with leak checks and
#                                                   UndefinedBehaviorSanitizer, each report fatal
#   scripts/sanitize.sh thread [ctest arguments]    build-tsan/: ThreadSanitizer
# JOBS (default: the core count) bounds the build and the test run. Reports that are not the project's
# own are suppressed, each with its reason, in scripts/sanitize/. Not part of the test command: a cold
# build of either tree takes about an hour on a few cores.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
case "$kind" in
  address) dir=build-asan ;;
  thread) dir=build-tsan ;;
  *) echo "usage: scripts/sanitize.sh address|thread [ctest arguments]" >&2; exit 2 ;;
esac
shift
jobs=${JOBS:-$(nproc)}
supp=$PWD/scripts/sanitize

bash scripts/build.sh --sanitize "$kind" --configure-only
# Every test binary and seed replay of the Marvex libraries.
mapfile -t targets < <(ninja -C "$dir" -t targets all | sed -nE 's/^(marvex_[a-z0-9_]*(_test|_fuzz_replay)): phony$/\1/p')
echo "== building ${#targets[@]} Marvex test targets in $dir"
ninja -C "$dir" -j"$jobs" "${targets[@]}"

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="suppressions=$supp/tsan.supp:second_deadlock_stack=1:print_suppressions=0"
# OpenBLAS's own worker threads are not instrumented: ThreadSanitizer cannot see how they hand their
# results back and would report the caller's reads of them. One thread leaves only the project's threads.
[ "$kind" = thread ] && export OPENBLAS_NUM_THREADS=1
echo "== running the Marvex tests under the $kind sanitizer"
ctest --test-dir "$dir" -L '^marvex$' -j"$jobs" --output-on-failure "$@"
