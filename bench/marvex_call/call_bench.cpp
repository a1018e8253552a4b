// A trivial builtin (two scalars in, their sum out) called by name through call_builtin with one
// requested output, side by side with calling its function directly: the difference is what the
// call by name costs (output-count push and pop, name lookup, candidate walk, result checks).
// Each iteration times a batch of direct calls and a batch of calls by name, so that drift of the
// machine's load hits both alike and the clock's own cost is spread over the batch.
// A third batch calls it through a call site that keeps the name resolved, as compiled code would.
// Then feval of a handle to it, 1,000,000 calls through such a call site (the Python side holds its
// function as well), beside 1,000,000 calls of a Python function (Debian's python3) adding its two
// arguments. Last, 1,000,000 calls of size(A) and of numel(A) by name on a 4000-by-4000 array
// beside 1,000,000 reads of numpy's a.shape, the two sides alternating.
#include <benchmark/benchmark.h>

#include <chrono>

#include "../support/side_by_side_rounds.hpp"
#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-runtime/builtin_call_site.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using namespace marvex_builtins;
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 256;

BuiltinResult bench_plus(BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(new_runtime_error("expected 2 args, got " + std::to_string(args.size())));
    auto a = args[0].to_f64();
    auto b = args[1].to_f64();
    if (!a || !b) return qv::fail(new_runtime_error("bench_plus: numeric scalars expected"));
    return Value(*a + *b);
}

const StaticRegistration kPlus([] {
    submit_builtin_function({.name = "bench_plus", .summary = "Adds two scalars.", .category = "general",
                             .param_types = {Type::Any{}, Type::Any{}}, .implementation = bench_plus});
});

void BM_CallByNameBesideDirect(benchmark::State& state) {
    const std::vector<Value> args = {Value(1.5), Value(2.25)};
    marvex_runtime::BuiltinCallSite site("bench_plus");
    Clock::duration direct{}, by_name{}, by_site{};
    double sink = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            BuiltinResult r = bench_plus(BuiltinArgs(args));
            sink += r->as<double>();
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            BuiltinResult r = marvex_runtime::call_builtin("bench_plus", args, 1);
            sink += r->as<double>();
        }
        const auto t2 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            BuiltinResult r = site.call(args, 1);
            sink += r->as<double>();
        }
        const auto t3 = Clock::now();
        direct += t1 - t0;
        by_name += t2 - t1;
        by_site += t3 - t2;
    }
    // The sums keep the loops alive and check every call answered.
    if (sink != 3.75 * 3 * kBatch * static_cast<double>(state.iterations())) state.SkipWithError("wrong sums");
    const double calls = static_cast<double>(state.iterations()) * kBatch;
    auto per_call_ns = [&](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count() / calls; };
    state.counters["direct_ns"] = per_call_ns(direct);
    state.counters["by_name_ns"] = per_call_ns(by_name);
    state.counters["overhead_ns"] = per_call_ns(by_name - direct);
    state.counters["call_site_ns"] = per_call_ns(by_site);
}
BENCHMARK(BM_CallByNameBesideDirect)->Repetitions(5)->ReportAggregatesOnly(false);

constexpr int kFevalCalls = 1000000;

// The Python side: on each "go", 1,000,000 calls of a two-argument function, answering the seconds.
constexpr const char* kPythonCalls =
    "import sys, time\n"
    "def plus(a, b): return a + b\n"
    "def calls():\n"
    "    s = 0.0\n"
    "    for i in range(1000000): s += plus(1.5, 2.25)\n"
    "for line in sys.stdin:\n"
    "    t0 = time.perf_counter(); calls(); print(time.perf_counter() - t0, flush=True)\n";

void BM_FevalBesidePython(benchmark::State& state) {
    qv_bench::PythonWorker python("/usr/bin/python3", kPythonCalls, "");
    const std::vector<Value> args = {Value(FunctionHandle{"bench_plus"}), Value(1.5), Value(2.25)};
    marvex_runtime::BuiltinCallSite feval("feval");
    double ours = 0, theirs = 0, sum = 0;
    bool ours_first = true;
    for (auto _ : state) {
        double s = 0;
        qv_bench::run_alternating(
            ours_first,
            [&] {
                const auto t0 = Clock::now();
                for (int i = 0; i < kFevalCalls; ++i) sum += feval.call(args, 1)->as<double>();
                s = std::chrono::duration<double>(Clock::now() - t0).count();
            },
            [&] { theirs += python.run_once(); });
        ours += s;
        state.SetIterationTime(s);
    }
    if (sum != 3.75 * kFevalCalls * static_cast<double>(state.iterations())) state.SkipWithError("wrong sums");
    const double calls = static_cast<double>(state.iterations()) * kFevalCalls;
    state.counters["feval_ns"] = ours / calls * 1e9;
    state.counters["python_call_ns"] = theirs / calls * 1e9;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_FevalBesidePython)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

constexpr int kShapeCalls = 1000000;

constexpr const char* kNumpyShape =
    "import sys, time\n"
    "import numpy as np\n"
    "A = np.zeros((4000, 4000))\n"
    "def shapes():\n"
    "    for _ in range(1000000): s = A.shape\n"
    "for line in sys.stdin:\n"
    "    t0 = time.perf_counter(); shapes(); print(time.perf_counter() - t0, flush=True)\n";

void calls_beside_shape(benchmark::State& state, std::string_view builtin) {
    const std::vector<Value> args{Value(make_zeros_tensor({4000, 4000}))};
    qv_bench::PythonWorker numpy("/usr/bin/python3", kNumpyShape, "");
    double sink = 0;
    qv_bench::alternate_medians(
        state,
        [&] {
            return qv_bench::seconds_of([&] {
                for (int i = 0; i < kShapeCalls; ++i) {
                    const auto r = marvex_runtime::call_builtin(builtin, args, 1);
                    if (const auto* t = r ? r->get_if<Tensor>() : nullptr) {
                        sink += t->data[0];
                    } else if (const double* d = r ? r->get_if<double>() : nullptr) {
                        sink += *d;
                    }
                }
            });
        },
        [&] { return numpy.run_once(); });
    if (sink == 0) state.SkipWithError("no sizes answered");
}
void BM_SizeBesideShape(benchmark::State& state) { calls_beside_shape(state, "size"); }
void BM_NumelBesideShape(benchmark::State& state) { calls_beside_shape(state, "numel"); }
BENCHMARK(BM_SizeBesideShape)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumelBesideShape)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
