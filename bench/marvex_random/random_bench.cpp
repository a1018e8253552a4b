// Random arrays built by name: 1e7 values each of rand, randi([1 100]), randn, exprnd(2) and
// randperm(1e7), and randperm(2^40, 10). run.sh runs numpy's default_rng() random, integers,
// standard_normal, exponential and permutation beside them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using marvex_builtins::Value;

constexpr double kCount = 1e7;

// The arguments are built before the timed loop, but each result is freed inside it, so an
// iteration covers the call by name and the release of its array. The first failed call ends the
// case with its message.
void run(benchmark::State& state, const char* name, const std::vector<Value>& args) {
    for (auto _ : state) {
        auto r = marvex_runtime::call_builtin(name, args);
        if (!r) {
            state.SkipWithError(r.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(r->kind());
    }
}

Value bounds() { return Value(marvex_builtins::make_tensor({1, 100}, {1, 2}).value()); }

// The trailing 1.0 asks for a 1e7-by-1 column; by MATLAB's convention a lone size n means n-by-n,
// here 1e14 values.
void BM_rand(benchmark::State& s) { run(s, "rand", {Value(kCount), Value(1.0)}); }
void BM_randi(benchmark::State& s) { run(s, "randi", {bounds(), Value(kCount), Value(1.0)}); }
void BM_randn(benchmark::State& s) { run(s, "randn", {Value(kCount), Value(1.0)}); }
void BM_exprnd(benchmark::State& s) { run(s, "exprnd", {Value(2.0), Value(kCount), Value(1.0)}); }
void BM_randperm(benchmark::State& s) { run(s, "randperm", {Value(kCount)}); }
// ldexp(1.0, 40) is 2^40, exact in a double. A full permutation stored as doubles would need 8
// TiB, so this case depends on drawing the 10 values without building it.
void BM_randperm_sparse(benchmark::State& s) { run(s, "randperm", {Value(std::ldexp(1.0, 40)), Value(10.0)}); }

// Wall time, since the default CPU time counts the main thread alone and would miss work done on
// other threads.
BENCHMARK(BM_rand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_randi)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_randn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_exprnd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_randperm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_randperm_sparse)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
