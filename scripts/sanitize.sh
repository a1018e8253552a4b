#!/usr/bin/env bash
# Builds the Marvex test binaries under a sanitizer and runs every Marvex test with it:
#   scripts/sanitize.sh address [options] [ctest arguments]   build-asan/: AddressSanitizer with leak checks
#                                                             and UndefinedBehaviorSanitizer, each report fatal
#   scripts/sanitize.sh thread [options] [ctest arguments]    build-tsan/: ThreadSanitizer
# Options:
#   --batch N        build and run N test targets at a time and delete each batch's binaries after its run
#                    (each binary links every builtin: all of them at once take about 19 GB); a failing
#                    batch does not stop the next ones, the exit status reports any failure
#   --targets REGEX  only the test targets whose name matches REGEX (grep -E)
#   --whole          run each GoogleTest binary once with all its tests instead of one process per test
#                    through ctest: an instrumented binary takes seconds to start, so this is many times
#                    faster; a fatal report ends that binary's run, and its log is printed
# JOBS (default: the core count) bounds the build and the test run. Reports that are not the project's
# own are suppressed, each with its reason, in scripts/sanitize/. Not part of the test command: a cold
# build of either tree takes about an hour on a few cores.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
case "$kind" in
  address) dir=build-asan ;;
  thread) dir=build-tsan ;;
  *) echo "usage: scripts/sanitize.sh address|thread [--batch N] [--targets REGEX] [ctest arguments]" >&2; exit 2 ;;
esac
shift
batch=0 pattern=. whole=0
while [ $# -gt 0 ]; do
  case "$1" in
    --batch) batch=$2; shift 2 ;;
    --targets) pattern=$2; shift 2 ;;
    --whole) whole=1; shift ;;
    *) break ;;
  esac
done
jobs=${JOBS:-$(nproc)}
root=$PWD
supp=$root/scripts/sanitize

bash scripts/build.sh --sanitize "$kind" --configure-only
# Every test binary and seed replay of the Marvex libraries.
mapfile -t targets < <(ninja -C "$dir" -t targets all \
  | sed -nE 's/^(marvex_[a-z0-9_]*(_test|_fuzz_replay)): phony$/\1/p' | grep -E -- "$pattern" || true)
[ ${#targets[@]} -gt 0 ] || { echo "no Marvex test target matches $pattern" >&2; exit 2; }
[ "$batch" -gt 0 ] || batch=${#targets[@]}

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
# Mesa's lavapipe Vulkan driver (the CPU device of the plot renderer and gpuArray) and the Khronos
# validation layer are opened by the Vulkan loader and closed again when the last instance goes, before
# the leak check at exit: the memory their globals still reach then looks leaked, with frames in an
# unloaded library that no suppression can name. Loaded at start-up, they stay mapped to the end (they
# are not instrumented: the link order check would refuse a library ahead of the sanitizer's runtime).
if [ "$kind" = address ]; then
  for library in libvulkan_lvp.so libVkLayer_khronos_validation.so; do
    path=/usr/lib/$(gcc -print-multiarch)/$library
    [ -f "$path" ] && export LD_PRELOAD="$path${LD_PRELOAD:+ $LD_PRELOAD}"
  done
  ASAN_OPTIONS+=":verify_asan_link_order=0"
fi
export TSAN_OPTIONS="suppressions=$supp/tsan.supp:second_deadlock_stack=1:print_suppressions=0"
# OpenBLAS's own worker threads are not instrumented: ThreadSanitizer cannot see how they hand their
# results back and would report the caller's reads of them. One thread leaves only the project's threads.
[ "$kind" = thread ] && export OPENBLAS_NUM_THREADS=1
# Instrumented frames are several times larger: deep but bounded recursions (nested file formats, up
# to their nesting limit) need more than the usual 8 MB of stack.
ulimit -s 65536 2>/dev/null || true

# The tests whose executable is not built now (the other batches' binaries): a regex for ctest -E.
absent_tests() {
  ctest --test-dir "$dir" -L '^marvex$' --show-only=json-v1 | python3 -c '
import json, os, re, sys
names = [t["name"] for t in json.load(sys.stdin)["tests"]
         if not t.get("command") or not os.path.isfile(t["command"][0])]
print("|".join("^" + re.escape(n) + "$" for n in names) or "^$")'
}

binary_of() {  # binary_of <target>: its path under $dir
  echo "$root/$dir/$(ninja -C "$dir" -t query "$1" | sed -n '/input:/{n;s/^ *//;p;q}')"
}

# Runs the binaries of the targets named, $jobs at a time: each GoogleTest binary with all its tests,
# each seed replay over its seed folder (libs/.../fuzz_seeds/<name>, beside the target's sources).
# Prints one line per binary and the log of each that fails.
run_whole() {
  local t bin log logs args seeds status=0
  logs=$(mktemp -d)
  for t in "$@"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    bin=$(binary_of "$t") args=(--gtest_brief=1)
    if [[ $t == *_fuzz_replay ]]; then
      args=()
      seeds=$(dirname "${bin#"$root/$dir/"}")/fuzz_seeds/${t%_replay}
      [ -d "$seeds" ] && args=("$root/$seeds")
    fi
    (cd "$(dirname "$bin")" && QV_SOURCE_DIR=$root exec "$bin" "${args[@]}") >"$logs/$t.log" 2>&1 \
      && touch "$logs/$t.ok" &
  done
  wait
  for t in "$@"; do
    log=$logs/$t.log
    if [ ! -f "$logs/$t.ok" ]; then
      echo "   FAILED: $t"; cat "$log"; status=1
    elif [[ $t == *_fuzz_replay ]]; then
      echo "   passed: $t"
    else
      echo "   passed: $t ($(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\.$/\1/p' "$log") tests)"
    fi
  done
  rm -rf "$logs"
  return $status
}

# Deletes the binaries of the targets named, when batches are asked for.
drop_binaries() {
  [ "$batch" -lt ${#targets[@]} ] || return 0
  local t
  for t in "$@"; do
    rm -f "$(binary_of "$t")"
  done
}

failed=()
for ((start = 0; start < ${#targets[@]}; start += batch)); do
  group=("${targets[@]:start:batch}")
  echo "== building ${#group[@]} of ${#targets[@]} Marvex test targets in $dir: ${group[*]}"
  if ! ninja -C "$dir" -j"$jobs" "${group[@]}"; then
    failed+=("build of ${group[*]}")
    drop_binaries "${group[@]}"
    continue
  fi
  echo "== running them under the $kind sanitizer"
  if [ "$whole" = 1 ]; then
    run_whole "${group[@]}" || failed+=("tests of ${group[*]}")
  else
    ctest --test-dir "$dir" -L '^marvex$' -E "$(absent_tests)" -j"$jobs" --output-on-failure "$@" \
      || failed+=("tests of ${group[*]}")
  fi
  drop_binaries "${group[@]}"
done
if [ ${#failed[@]} -gt 0 ]; then
  printf '== failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
