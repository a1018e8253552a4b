// sort, argsort, sortrows and issorted called by name on large inputs; run.sh sets numpy's figures
// beside them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using namespace marvex_builtins;

constexpr uint64_t kVector = 10'000'000;
// The matrix holds 1000 * 10000 = 1e7 elements, as many as the kVector inputs, so its
// items-per-second figures compare directly with the vector ones.
constexpr uint64_t kRows = 1000, kCols = 10000;
constexpr uint64_t kSortRows = 1'000'000;

// The fixed seed repeats the same values on each run; each caller passes its own seed.
std::vector<double> uniform(uint64_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> xs(n);
    for (double& x : xs) x = u(rng);
    return xs;
}

// 1 % NaN among uniform doubles.
const Value& vector_with_nan() {
    // The static is built on the first call and then shared. That call is made while the argument
    // list for run is put together, so the generation stays outside the timed loop.
    static const Value v = [] {
        std::vector<double> xs = uniform(kVector, 38);
        // Indexes 0, 100, 200 up to 9,999,900 become NaN: 100,000 values, evenly spread.
        for (uint64_t i = 0; i < kVector; i += 100) xs[i] = std::nan("");
        return Value(*make_tensor(std::move(xs), {kVector, 1}));
    }();
    return v;
}
const Value& matrix() {
    static const Value v = Value(*make_tensor(uniform(kRows * kCols, 39), {kRows, kCols}));
    return v;
}
// Three columns of small integers, so the later columns decide ties.
const Value& rows_input() {
    static const Value v = [] {
        std::mt19937_64 rng(40);
        std::vector<double> xs(kSortRows * 3);
        // Each column takes 100 values over 1e6 rows, so about 10,000 rows tie on the first column
        // and about 100 of those tie on the second as well.
        for (double& x : xs) x = static_cast<double>(rng() % 100);
        return Value(*make_tensor(std::move(xs), {kSortRows, 3}));
    }();
    return v;
}
const Value& sorted_vector() {
    static const Value v = [] {
        std::vector<double> xs = uniform(kVector, 41);
        // Uniform values hold no NaN, which std::sort needs for a valid ordering. In ascending
        // input no out-of-order pair can end the check early.
        std::sort(xs.begin(), xs.end());
        return Value(*make_tensor(std::move(xs), {kVector, 1}));
    }();
    return v;
}

void run(benchmark::State& state, const char* name, std::vector<Value> args, size_t outputs, uint64_t elements) {
    for (auto _ : state) {
        BuiltinResult r = marvex_runtime::call_builtin(name, args, outputs);
        if (!r) state.SkipWithError(r.error().message.c_str());
        // Keeps the compiler from discarding the result. r is destroyed at the end of each pass,
        // so freeing the outputs counts in the time.
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * elements));
}

void BM_SortVector(benchmark::State& s) { run(s, "sort", {vector_with_nan()}, 1, kVector); }
// The same input as BM_SortVector with two outputs requested, so the difference between them is
// the price of the index.
void BM_SortVectorWithIndex(benchmark::State& s) { run(s, "sort", {vector_with_nan()}, 2, kVector); }
void BM_ArgsortVector(benchmark::State& s) { run(s, "argsort", {vector_with_nan()}, 1, kVector); }
void BM_SortMatrix(benchmark::State& s) {
    // The dimension comes from Arg: 1 sorts 10000 columns of 1000 elements, 2 sorts 1000 rows of
    // 10000.
    run(s, "sort", {matrix(), Value(static_cast<double>(s.range(0)))}, 1, kRows * kCols);
}
void BM_Sortrows(benchmark::State& s) { run(s, "sortrows", {rows_input()}, 2, kSortRows); }
void BM_IssortedVector(benchmark::State& s) { run(s, "issorted", {sorted_vector()}, 1, kVector); }

BENCHMARK(BM_SortVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortVectorWithIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArgsortVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortMatrix)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sortrows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IssortedVector)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
