// The comparison and logical builtins called by name over 1e7-element doubles (eq, lt, and, not,
// isnan, logical), lt of a 4000-by-4000 matrix against a 4000-by-1 column, and isequal of two
// equal 1e7-element arrays. numpy_bench.py times the same work with numpy; run.sh prints both.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using namespace marvex_builtins;

constexpr uint64_t kN = 10'000'000;

// Small integers in -3..3 with a NaN every 97th element, so equalities and orderings both vary.
Value doubles(uint64_t n, uint64_t seed, Shape shape) {
    std::vector<double> d(n);
    for (uint64_t i = 0; i < n; ++i) d[i] = i % 97 == 0 ? NAN : static_cast<double>((i * seed + 3) % 7) - 3.0;
    return Value(*make_tensor(std::move(d), std::move(shape)));
}

void run(benchmark::State& state, const char* name, BuiltinArgs args) {
    for (auto _ : state) {
        auto r = marvex_runtime::call_builtin(name, args, 1);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * kN);
}

void BM_eq(benchmark::State& s) { run(s, "eq", {doubles(kN, 3, {kN, 1}), doubles(kN, 5, {kN, 1})}); }
void BM_lt(benchmark::State& s) { run(s, "lt", {doubles(kN, 3, {kN, 1}), doubles(kN, 5, {kN, 1})}); }
void BM_and(benchmark::State& s) { run(s, "and", {doubles(kN, 3, {kN, 1}), doubles(kN, 5, {kN, 1})}); }
void BM_not(benchmark::State& s) { run(s, "not", {doubles(kN, 3, {kN, 1})}); }
void BM_isnan(benchmark::State& s) { run(s, "isnan", {doubles(kN, 3, {kN, 1})}); }
void BM_logical(benchmark::State& s) { run(s, "logical", {doubles(kN, 3, {kN, 1})}); }
void BM_lt_matrix_column(benchmark::State& s) {
    run(s, "lt", {doubles(4000 * 4000, 3, {4000, 4000}), doubles(4000, 5, {4000, 1})});
}
void BM_isequal(benchmark::State& s) {
    // Two arrays with equal contents but separate buffers, NaN-free so that they compare equal.
    auto equal = [] {
        std::vector<double> d(kN);
        for (uint64_t i = 0; i < kN; ++i) d[i] = static_cast<double>(i % 7);
        return Value(*make_tensor(std::move(d), {kN, 1}));
    };
    run(s, "isequal", {equal(), equal()});
}

BENCHMARK(BM_eq)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_and)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_not)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_isnan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_logical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lt_matrix_column)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_isequal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
