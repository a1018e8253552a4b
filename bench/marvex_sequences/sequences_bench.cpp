// Sequences, grids and spans by name: colon(1, 1e8), linspace(0, 1, 1e8), logspace(0, 10, 1e7),
// [X, Y] = meshgrid(1:4000, 1:4000) and range of a 4000-by-4000 matrix along each dimension, each
// result created and dropped per iteration. run.sh runs numpy's np.arange, np.linspace,
// np.logspace, np.meshgrid and np.ptp beside them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using marvex_builtins::Value;

void run(benchmark::State& state, const char* name, const std::vector<Value>& args,
         std::optional<size_t> outputs = std::nullopt) {
    for (auto _ : state) {
        auto r = marvex_runtime::call_builtin(name, args, outputs);
        if (!r) {
            state.SkipWithError(r.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(r->kind());
    }
}

Value axis() {
    const std::vector<Value> ends = {Value(1.0), Value(4000.0)};
    return *marvex_runtime::call_builtin("colon", ends);
}

// A 4000-by-4000 matrix of varied values (column-major).
Value matrix() {
    std::vector<double> data(4000 * 4000);
    for (size_t k = 0; k < data.size(); ++k) data[k] = std::sin(static_cast<double>(k) * 0.37) * 1000;
    return Value(marvex_builtins::make_tensor(std::move(data), {4000, 4000}).value());
}

void BM_colon(benchmark::State& s) {
    run(s, "colon", {Value(1.0), Value(1e8)});
}
void BM_linspace(benchmark::State& s) {
    run(s, "linspace", {Value(0.0), Value(1.0), Value(1e8)});
}
void BM_logspace(benchmark::State& s) {
    run(s, "logspace", {Value(0.0), Value(10.0), Value(1e7)});
}
void BM_meshgrid(benchmark::State& s) {
    run(s, "meshgrid", {axis(), axis()}, 2);
}
void BM_range_dim1(benchmark::State& s) {
    run(s, "range", {matrix(), Value(1.0)});
}
void BM_range_dim2(benchmark::State& s) {
    run(s, "range", {matrix(), Value(2.0)});
}

BENCHMARK(BM_colon)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_linspace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_logspace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_meshgrid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_range_dim1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_range_dim2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
