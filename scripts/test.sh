#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the front-end tests, then the unit and
# integration tests (the window's under xvfb-run) with each fuzz target's seed corpus replayed once.
# The test build (build-test/) carries no debug information and no benchmarks; scripts/build.sh's
# build/ is left as it is. Longer fuzzing under sanitizers: scripts/fuzz.sh.
# At its end it prints the wall time of each phase and the CPU time of the build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

phases=()
started=$(date +%s)
build_cpu=""
mark() {  # mark <phase> <seconds since the phase began> [remark]
  phases+=("$(printf '%-14s %6d s%s' "$1" "$2" "${3:+ $3}")")
}
report() {
  local status=$?
  echo
  echo "== time by phase (${jobs} cores)"
  for p in "${phases[@]}"; do echo "  $p"; done
  [ -n "$build_cpu" ] && echo "  build CPU      $build_cpu"
  printf '  %-14s %6d s\n' "total" $(($(date +%s) - started))
  return $status
}
# The front end's end-to-end tests, while they run beside the build (their process group), and their output.
e2e_pid=""
e2e_dir=$(mktemp -d)
stop_e2e() {
  if [ -n "$e2e_pid" ]; then kill -- "-$e2e_pid" 2>/dev/null || true; fi
  rm -rf "$e2e_dir"
}
trap 'status=$?; stop_e2e; (exit $status); report' EXIT
run_phase() {  # run_phase <name> <command...>
  local name=$1 t0
  shift
  t0=$(date +%s)
  "$@"
  mark "$name" $(($(date +%s) - t0))
}

run_phase install bash scripts/install-deps.sh

# The front end first: the frontend/dist that its unit tests and build make is what the test build embeds.
# Its end-to-end tests (with the typecheck) then run beside the C++ build: they wait on the browser most of
# the time (a third of two cores busy), and the build, at the lowest priority, takes what they leave.
if [ -f frontend/package.json ]; then
  echo "== front end"
  run_phase "front end" bash -c 'cd frontend && node scripts/test-all.mjs --build'
  setsid bash -c 't0=$(date +%s); cd frontend && node scripts/test-all.mjs --e2e; s=$?
                  echo $(($(date +%s) - t0)) > "$1/seconds"; exit $s' _ "$e2e_dir" > "$e2e_dir/log" 2>&1 &
  e2e_pid=$!
fi

run_phase configure bash scripts/build.sh --test --configure-only

# ccache pays only when it has a cache to read from: on an empty one (a fresh machine, a CI runner)
# looking up and storing every object costs about a tenth of the build, so that build runs without it.
if command -v ccache >/dev/null &&
   [ "$(ccache --print-stats 2>/dev/null | awk '$1 == "files_in_cache" { print $2 }')" = 0 ]; then
  export CCACHE_DISABLE=1
fi

# The children's CPU (every compiler and linker) from the shell's own accounting.
# A failed build ends the run (after its CPU time is noted), rather than the tests meeting missing binaries.
build() {
  local cpu status=0
  cpu=$( (nice -n 19 cmake --build build-test >&2; s=$?; times; exit $s) | tail -n 1) || status=$?
  build_cpu=$(awk '{ m1 = $1; m2 = $2; sub(/m.*/, "", m1); sub(/m.*/, "", m2);
                     s1 = $1; s2 = $2; sub(/.*m/, "", s1); sub(/.*m/, "", s2); sub(/s/, "", s1); sub(/s/, "", s2);
                     printf "%d s (user %d, system %d)", m1 * 60 + s1 + m2 * 60 + s2, m1 * 60 + s1, m2 * 60 + s2 }' \
              <<<"$cpu")
  return $status
}
run_phase build build

if [ -n "$e2e_pid" ]; then
  echo "== front-end end-to-end tests"
  e2e_status=0
  wait "$e2e_pid" || e2e_status=$?
  e2e_pid=""
  cat "$e2e_dir/log"
  mark "front-end e2e" "$(cat "$e2e_dir/seconds" 2>/dev/null || echo 0)" "(beside the build)"
  [ "$e2e_status" = 0 ] || exit "$e2e_status"
fi

echo "== C++ tests"
run_phase "C++ tests" bash -c "cd build-test && ctest --output-on-failure -j$jobs -E '_seeds\$'"

echo "== fuzz seeds"
run_phase "fuzz seeds" bash -c "cd build-test && ctest --output-on-failure -j$jobs -R '_seeds\$'"
