// Array-shape builtins by name: cat of two 4000-by-4000 doubles along dimensions 1, 2 and 3,
// 100,000 joins of two 1-by-10 rows, flip and rot90 of a 4000-by-4000 matrix, tril of it, kron of
// 200-by-200 by 20-by-20, and 1,000,000 size calls. run.sh runs numpy's equivalents beside them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "marvex/marvex-runtime/builtin_call_site.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using marvex_builtins::Value;

Value matrix(uint64_t rows, uint64_t cols) {
    std::vector<double> data(rows * cols);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<double>(i % 1000) * 0.5;
    return Value(marvex_builtins::make_tensor(std::move(data), {rows, cols}).value());
}

const Value& big() {
    static const Value m = matrix(4000, 4000);
    return m;
}

// One call per iteration, or `calls` calls per iteration for the small cases, through a call site
// that keeps the name resolved as compiled code would.
void run(benchmark::State& state, const char* name, const std::vector<Value>& args, int calls = 1) {
    marvex_runtime::BuiltinCallSite site(name);
    for (auto _ : state) {
        for (int i = 0; i < calls; ++i) {
            auto r = site.call(args);
            if (!r) {
                state.SkipWithError(r.error().message.c_str());
                return;
            }
            benchmark::DoNotOptimize(r->kind());
        }
    }
}

void BM_cat1(benchmark::State& s) {
    run(s, "cat", {Value(1.0), big(), matrix(4000, 4000)});
}
void BM_cat2(benchmark::State& s) {
    run(s, "cat", {Value(2.0), big(), matrix(4000, 4000)});
}
void BM_cat3(benchmark::State& s) {
    run(s, "cat", {Value(3.0), big(), matrix(4000, 4000)});
}
void BM_cat_small(benchmark::State& s) {
    run(s, "cat", {Value(2.0), matrix(1, 10), matrix(1, 10)}, 100000);
}
void BM_flip(benchmark::State& s) {
    run(s, "flip", {big()});
}
void BM_rot90(benchmark::State& s) {
    run(s, "rot90", {big()});
}
void BM_tril(benchmark::State& s) {
    run(s, "tril", {big()});
}
void BM_kron(benchmark::State& s) {
    run(s, "kron", {matrix(200, 200), matrix(20, 20)});
}
void BM_size(benchmark::State& s) {
    run(s, "size", {big()}, 1000000);
}

BENCHMARK(BM_cat1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cat2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cat3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cat_small)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_flip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_rot90)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tril)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_kron)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_size)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
