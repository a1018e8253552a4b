// std and var of a 4000-by-4000 matrix along dimensions 1 and 2, median of a 1000-by-10000 matrix
// along dimension 2, and nnz, all and any of 1e7 elements, called by name; run.sh sets numpy's
// figures beside them.
#include <benchmark/benchmark.h>

#include <random>

#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using namespace marvex_builtins;

constexpr uint64_t kSquare = 4000, kVector = 10'000'000, kRows = 1000, kCols = 10000;

Value uniform(Shape shape, double lo, double hi) {
    std::mt19937_64 rng(36);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> xs(element_count(shape));
    for (double& x : xs) x = u(rng);
    return Value(*make_tensor(std::move(xs), std::move(shape)));
}

const Value& square() {
    static const Value v = uniform({kSquare, kSquare}, -1.0, 1.0);
    return v;
}
const Value& wide() {
    static const Value v = uniform({kRows, kCols}, -1.0, 1.0);
    return v;
}
// No zero: all must read every element.
const Value& nonzero() {
    static const Value v = uniform({1, kVector}, 1.0, 2.0);
    return v;
}
// Only zeros: any must read every element.
const Value& zeros() {
    static const Value v = Value(*make_tensor(std::vector<double>(kVector, 0.0), {1, kVector}));
    return v;
}

void run(benchmark::State& state, const char* name, std::vector<Value> args, uint64_t elements) {
    for (auto _ : state) {
        BuiltinResult r = marvex_runtime::call_builtin(name, args, 1);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * elements));
}

// Argument: the dimension.
void BM_Std(benchmark::State& s) { run(s, "std", {square(), Value(0.0), Value(double(s.range(0)))}, kSquare * kSquare); }
void BM_Var(benchmark::State& s) { run(s, "var", {square(), Value(0.0), Value(double(s.range(0)))}, kSquare * kSquare); }
void BM_Median(benchmark::State& s) { run(s, "median", {wide(), Value(2.0)}, kRows * kCols); }
void BM_Nnz(benchmark::State& s) { run(s, "nnz", {wide()}, kRows * kCols); }
void BM_All(benchmark::State& s) { run(s, "all", {nonzero()}, kVector); }
void BM_Any(benchmark::State& s) { run(s, "any", {zeros()}, kVector); }
BENCHMARK(BM_Std)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Var)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Median)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nnz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_All)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Any)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
