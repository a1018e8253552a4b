// unique, union, intersect, setdiff and ismember called by name on large inputs; run.sh sets
// numpy's figures beside them.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using namespace marvex_builtins;

constexpr uint64_t kLarge = 10'000'000, kSmall = 1'000'000;

// n whole numbers below `distinct`, as doubles, in a column.
Value integers(uint64_t n, uint64_t distinct, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<double> xs(n);
    for (double& x : xs) x = static_cast<double>(rng() % distinct);
    return Value(*make_tensor(std::move(xs), {n, 1}));
}

// 1e7 values in 1e5 distinct ones.
const Value& repeated() {
    static const Value v = integers(kLarge, 100'000, 45);
    return v;
}
// 1e6 texts "item<k>", k below 1e5.
const Value& texts() {
    static const Value v = [] {
        std::mt19937_64 rng(46);
        std::vector<std::string> xs(kSmall);
        for (std::string& s : xs) s = "item" + std::to_string(rng() % 100'000);
        return Value(*make_string_array(std::move(xs), {kSmall, 1}));
    }();
    return v;
}
// A: 1e7 values and B: 1e6 values, both below 2e6, so they share about 40 % of their values.
const Value& large_a() {
    static const Value v = integers(kLarge, 2'000'000, 47);
    return v;
}
const Value& small_b() {
    static const Value v = integers(kSmall, 2'000'000, 48);
    return v;
}

void run(benchmark::State& state, const char* name, std::vector<Value> args, size_t outputs, uint64_t elements) {
    for (auto _ : state) {
        BuiltinResult r = marvex_runtime::call_builtin(name, args, outputs);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * elements));
}

void BM_UniqueRepeated(benchmark::State& s) {
    run(s, "unique", {repeated()}, 3, kLarge);
}
void BM_UniqueStrings(benchmark::State& s) {
    run(s, "unique", {texts()}, 3, kSmall);
}
void BM_Union(benchmark::State& s) {
    run(s, "union", {large_a(), small_b()}, 1, kLarge + kSmall);
}
void BM_IntersectWithIndices(benchmark::State& s) {
    run(s, "intersect", {large_a(), small_b()}, 3, kLarge + kSmall);
}
void BM_Setdiff(benchmark::State& s) {
    run(s, "setdiff", {large_a(), small_b()}, 1, kLarge + kSmall);
}
// A and B of 1e6 values each, below 2e6.
void BM_Setdiff1e6(benchmark::State& s) {
    static const Value a = integers(kSmall, 2'000'000, 49);
    run(s, "setdiff", {a, small_b()}, 1, 2 * kSmall);
}
void BM_Ismember(benchmark::State& s) {
    run(s, "ismember", {large_a(), small_b()}, 1, kLarge + kSmall);
}

BENCHMARK(BM_UniqueRepeated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UniqueStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Union)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntersectWithIndices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Setdiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Setdiff1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ismember)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
