// A trivial builtin (two scalars in, their sum out) called by name through call_builtin with one
// requested output, side by side with calling its function directly: the difference is what the
// call by name costs (output-count push and pop, name lookup, candidate walk, result checks).
// Each iteration times a batch of direct calls and a batch of calls by name, so that drift of the
// machine's load hits both alike and the clock's own cost is spread over the batch.
#include <benchmark/benchmark.h>

#include <chrono>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using namespace marvex_builtins;
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 256;

BuiltinResult bench_plus(std::vector<Value> args) {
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
    Clock::duration direct{}, by_name{};
    double sink = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            BuiltinResult r = bench_plus(std::vector<Value>(args.begin(), args.end()));
            sink += r->as<double>();
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            BuiltinResult r = marvex_runtime::call_builtin("bench_plus", args, 1);
            sink += r->as<double>();
        }
        const auto t2 = Clock::now();
        direct += t1 - t0;
        by_name += t2 - t1;
    }
    // The sums keep both loops alive and check every call answered.
    if (sink != 3.75 * 2 * kBatch * static_cast<double>(state.iterations())) state.SkipWithError("wrong sums");
    const double calls = static_cast<double>(state.iterations()) * kBatch;
    auto per_call_ns = [&](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count() / calls; };
    state.counters["direct_ns"] = per_call_ns(direct);
    state.counters["by_name_ns"] = per_call_ns(by_name);
    state.counters["overhead_ns"] = per_call_ns(by_name - direct);
}
BENCHMARK(BM_CallByNameBesideDirect)->Repetitions(5)->ReportAggregatesOnly(false);

}  // namespace

BENCHMARK_MAIN();
