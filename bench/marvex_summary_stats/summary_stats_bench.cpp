// histcounts of 1e7 values into 100 bins and with explicit edges, histcounts2 of 1e6 pairs on a
// 50-by-50 grid, cov and corrcoef of a 1e6-by-10 matrix and mode of 1e7 integers, called by name;
// run.sh sets numpy's and scipy's figures beside them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using namespace marvex_builtins;

constexpr uint64_t kValues = 10'000'000, kPairs = 1'000'000, kRows = 1'000'000, kCols = 10;

// The element count is taken before the shape is moved into make_tensor; after the move the shape
// could no longer be relied on.
Value normal(Shape shape, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    std::vector<double> xs(element_count(shape));
    for (double& x : xs) x = n(rng);
    return Value(*make_tensor(std::move(xs), std::move(shape)));
}

const Value& values() {
    static const Value v = normal({kValues, 1}, 66);
    return v;
}
const Value& xs() {
    static const Value v = normal({kPairs, 1}, 67);
    return v;
}
const Value& ys() {
    // The seed differs from that of xs. With equal seeds each pair would have x == y and the
    // points would fill only the diagonal of the grid.
    static const Value v = normal({kPairs, 1}, 68);
    return v;
}
const Value& matrix() {
    static const Value v = normal({kRows, kCols}, 69);
    return v;
}
// Integers 0 .. 999.
const Value& integers() {
    static const Value v = [] {
        std::mt19937_64 rng(70);
        // Both bounds are inclusive: 1000 distinct values, each about 10,000 times among 1e7, so
        // the counts lie close together.
        std::uniform_int_distribution<int> u(0, 999);
        std::vector<double> x(kValues);
        for (double& d : x) d = u(rng);
        return Value(*make_tensor(std::move(x), {kValues, 1}));
    }();
    return v;
}
// 101 edges from -5 to 5, unevenly spaced (a square-root warp).
const Value& edges() {
    static const Value v = [] {
        std::vector<double> e(101);
        for (int i = 0; i <= 100; ++i) {
            const double t = i / 50.0 - 1;
            // The sign is split off so that sqrt never gets a negative argument, which would give
            // NaN. i = 0 gives t = -1 and edge -5, i = 50 gives 0, i = 51 gives t = 0.02 and about
            // 0.707, and i = 100 gives 5. The edges rise strictly, with the widest bins around 0
            // and the narrowest, about 0.05, at the ends, so dividing by one bin width cannot find
            // the bin.
            e[i] = 5 * (t < 0 ? -std::sqrt(-t) : std::sqrt(t));
        }
        return Value(*make_tensor(std::move(e), {1, 101}));
    }();
    return v;
}

// The arguments are gathered once, before the loop, so each pass times the call by name and the
// release of its result, not the making of the inputs.
void run(benchmark::State& state, const char* name, std::vector<Value> args, uint64_t elements) {
    for (auto _ : state) {
        BuiltinResult r = marvex_runtime::call_builtin(name, args, 1);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    // The caller chooses the unit of an item: BM_Histcounts2 counts pairs, not the 2e6 numbers in
    // them, while cov and corrcoef count each matrix element.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * elements));
}

void BM_Histcounts(benchmark::State& s) { run(s, "histcounts", {values(), Value(100.0)}, kValues); }
void BM_HistcountsEdges(benchmark::State& s) { run(s, "histcounts", {values(), edges()}, kValues); }
void BM_Histcounts2(benchmark::State& s) { run(s, "histcounts2", {xs(), ys(), Value(50.0)}, kPairs); }
void BM_Cov(benchmark::State& s) { run(s, "cov", {matrix()}, kRows * kCols); }
void BM_Corrcoef(benchmark::State& s) { run(s, "corrcoef", {matrix()}, kRows * kCols); }
void BM_Mode(benchmark::State& s) { run(s, "mode", {integers()}, kValues); }
BENCHMARK(BM_Histcounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistcountsEdges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Histcounts2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cov)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Corrcoef)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
