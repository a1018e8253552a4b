#!/usr/bin/env bash
# The automation server under wrk (50 connections, 10 s) beside python3's http.server in one run: GET
# /health against a 2-byte static file and GET /debug/state holding a 200 KB snapshot against a static
# file of the same size. Prints requests per second and latency percentiles side by side, then the
# server's thread count before the load and after it ends.
# WRK_SECONDS and WRK_CONNECTIONS change the load; extra arguments go to the in-process Google Benchmark
# cases, which run after the table when any are given (for example --benchmark_filter=.). BUILD_JOBS
# limits the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/debian_packages.sh
need_debian_package wrk

seconds=${WRK_SECONDS:-10}
connections=${WRK_CONNECTIONS:-50}
snapshot_bytes=$((200 * 1024))

bash scripts/build.sh --bench --configure-only >/dev/null
cmake --build build --target qv_debug_server_bench -- -j"${BUILD_JOBS:-$(nproc)}" >/dev/null
program=./build/bench/debug_server/qv_debug_server_bench

out=$(mktemp -d)
server_pid=
python_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$python_pid" ] && kill "$python_pid" 2>/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT

# The automation server, driven over a pipe: its first lines name the port and the thread count.
mkfifo "$out/in"
"$program" --serve "$snapshot_bytes" <"$out/in" >"$out/server.txt" &
server_pid=$!
exec 3>"$out/in"
for _ in $(seq 100); do grep -q '^threads ' "$out/server.txt" && break; sleep 0.05; done
port=$(awk '$1 == "port" {print $2}' "$out/server.txt")
baseline=$(awk '$1 == "threads" {print $2; exit}' "$out/server.txt")

# python3's http.server over a folder with the two files.
mkdir "$out/www"
printf ok >"$out/www/health"
head -c "$snapshot_bytes" /dev/zero | tr '\0' 'x' >"$out/www/state.json"
py_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$out/www" "$py_port" >/dev/null 2>&1 3>&- &
python_pid=$!
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$py_port/health" >/dev/null 2>&1 && break; sleep 0.05; done

load() {
  wrk --latency -t2 -c"$connections" -d"${seconds}s" "$1" >"$2" 3>&-
}
load "http://127.0.0.1:$port/health" "$out/qv_health.txt"
load "http://127.0.0.1:$py_port/health" "$out/py_health.txt"
load "http://127.0.0.1:$port/debug/state" "$out/qv_state.txt"
load "http://127.0.0.1:$py_port/state.json" "$out/py_state.txt"

echo threads >&3
for _ in $(seq 200); do [ "$(grep -c '^threads ' "$out/server.txt")" -ge 2 ] && break; sleep 0.05; done
after=$(awk '$1 == "threads" {n = $2} END {print n}' "$out/server.txt")

/usr/bin/python3 - "$out" "$connections" "$seconds" <<'PY'
import re, sys
out, connections, seconds = sys.argv[1:]
scale = {"us": 1e-3, "ms": 1.0, "s": 1000.0}
def read(name):
    text = open(f"{out}/{name}.txt").read()
    lat = {p: float(v) * scale[u] for p, v, u in re.findall(r"^\s+(\d+)%\s+([\d.]+)(us|ms|s)\s*$", text, re.M)}
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
    errors = re.search(r"Socket errors: (.*)", text)
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
    return rps, lat, (errors.group(1) if errors else "none") + (f"; non-2xx {non2xx.group(1)}" if non2xx else "")
print(f"wrk: {connections} connections for {seconds} s, each request on a connection of its own (both servers close after the reply)")
print(f"{'case':<34}{'req/s':>10}{'p50 ms':>9}{'p90 ms':>9}{'p99 ms':>9}{'p99 / python':>14}  errors")
for label, qv, py in [("/health vs 2-byte file", "qv_health", "py_health"),
                      ("/debug/state vs 200 KB file", "qv_state", "py_state")]:
    q, p = read(qv), read(py)
    for who, (rps, lat, err) in (("quorvel " + label, q), ("python  " + label, p)):
        ratio = f"{q[1]['99'] / p[1]['99']:.2f}x" if who.startswith("quorvel") else ""
        print(f"{who:<34}{rps:>10.0f}{lat['50']:>9.2f}{lat['90']:>9.2f}{lat['99']:>9.2f}{ratio:>14}  {err}")
PY
echo "server threads: $baseline before the load, $after after it"

exec 3>&-
wait "$server_pid" 2>/dev/null || true
server_pid=
if [ $# -gt 0 ]; then "$program" "$@"; fi
