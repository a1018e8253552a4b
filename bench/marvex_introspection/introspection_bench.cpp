// Function values and class queries called by name beside Python (Debian's python3), in one run:
// 1,000,000 feval calls of a function handle to a trivial builtin, beside calling a function found by
// name in a dict; and 1,000,000 isa(x, 'numeric') calls, beside isinstance. Ours include the call by
// name of feval and isa. Each figure is per call; ratio is ours over Python's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "../support/side_by_side_run.hpp"
#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using namespace marvex_builtins;
using Clock = std::chrono::steady_clock;

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kCalls = 1000000;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The Python side: on each "go", the work named by its argument once, answering the seconds.
constexpr const char* kPythonLoop =
    "import sys, time\n"
    "def identity(x): return x\n"
    "functions = {'bench_identity': identity}\n"
    "def call_by_name():\n"
    "    s = 0.0\n"
    "    for i in range(1000000): s += functions['bench_identity'](1.0)\n"
    "numeric = (int, float, complex)\n"
    "def isa():\n"
    "    x = 2.5; n = 0\n"
    "    for i in range(1000000): n += isinstance(x, numeric)\n"
    "work = {'feval': call_by_name, 'isa': isa}[sys.argv[1]]\n"
    "for line in sys.stdin:\n"
    "    t0 = time.perf_counter(); work(); print(time.perf_counter() - t0, flush=True)\n";

const StaticRegistration kBenchBuiltins([] {
    submit_builtin_function({.name = "bench_identity",
                             .summary = "Benchmark builtin.",
                             .category = "general",
                             .implementation = [](BuiltinArgs args) -> BuiltinResult {
                                 return args.empty() ? Value(0.0) : std::move(args[0]);
                             }});
});

// Runs `ours` (kCalls calls by name, answering their sum) beside the Python worker of `work`.
template <class Ours>
void beside_python(benchmark::State& state, const char* work, double expected, Ours&& ours) {
    qv_bench::PythonWorker python(kPython, kPythonLoop, work);
    double our_s = 0, their_s = 0;
    bool ours_first = true;
    for (auto _ : state) {
        double s = 0;
        qv_bench::run_alternating(
            ours_first,
            [&] {
                const auto t0 = Clock::now();
                const double sum = ours();
                s = seconds_since(t0);
                if (sum != expected) state.SkipWithError("wrong results");
            },
            [&] { their_s += python.run_once(); });
        our_s += s;
        state.SetIterationTime(s);
    }
    const double runs = static_cast<double>(state.iterations()) * kCalls;
    state.counters["ours_ns"] = our_s / runs * 1e9;
    state.counters["python_ns"] = their_s / runs * 1e9;
    state.counters["ratio"] = our_s / their_s;
}

void BM_FevalBesidePython(benchmark::State& state) {
    const std::vector<Value> args = {Value(FunctionHandle{"bench_identity"}), Value(1.0)};
    beside_python(state, "feval", kCalls, [&] {
        double sum = 0;
        for (int i = 0; i < kCalls; ++i) {
            auto r = marvex_runtime::call_builtin("feval", args, 1);
            if (r) sum += r->as<double>();
        }
        return sum;
    });
}
BENCHMARK(BM_FevalBesidePython)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_IsaNumericBesidePython(benchmark::State& state) {
    const std::vector<Value> args = {Value(2.5), Value(make_char_row("numeric"))};
    beside_python(state, "isa", kCalls, [&] {
        double sum = 0;
        for (int i = 0; i < kCalls; ++i) {
            auto r = marvex_runtime::call_builtin("isa", args, 1);
            if (r && r->as<bool>()) sum += 1;
        }
        return sum;
    });
}
BENCHMARK(BM_IsaNumericBesidePython)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
