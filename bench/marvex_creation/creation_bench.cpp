// Constant arrays built by name: zeros, ones, fill and true of 1e8 elements and eye(10000), each
// created and dropped per iteration (allocation, writing and freeing, as numpy's calls are timed).
// run.sh runs numpy's np.zeros, np.ones, np.full, np.ones(dtype=bool) and np.eye beside them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using marvex_builtins::Value;

constexpr double kElements = 1e8;

void run(benchmark::State& state, const char* name, std::vector<Value> args, double bytes) {
    for (auto _ : state) {
        auto r = marvex_runtime::call_builtin(name, args);
        if (!r) {
            state.SkipWithError(r.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(r->kind());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_zeros(benchmark::State& s) { run(s, "zeros", {Value(kElements), Value(1.0)}, kElements * 8); }
void BM_ones(benchmark::State& s) { run(s, "ones", {Value(kElements), Value(1.0)}, kElements * 8); }
void BM_fill(benchmark::State& s) { run(s, "fill", {Value(7.0), Value(kElements), Value(1.0)}, kElements * 8); }
void BM_true(benchmark::State& s) { run(s, "true", {Value(kElements), Value(1.0)}, kElements); }
void BM_eye(benchmark::State& s) { run(s, "eye", {Value(10000.0)}, 1e8 * 8); }

BENCHMARK(BM_zeros)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ones)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_eye)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
