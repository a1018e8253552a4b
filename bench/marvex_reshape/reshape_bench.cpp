// repmat, repelem, permute, circshift, find and sub2ind called by name on large inputs; run.sh
// sets numpy's figures beside them.
#include <benchmark/benchmark.h>

#include <random>

#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using namespace marvex_builtins;

// Element k holds k in storage order, so no two elements are equal. The data length comes from the
// shape itself, so the two agree for whatever shape is passed.
Value counting(Shape shape) {
    std::vector<double> xs(element_count(shape));
    for (size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<double>(i);
    return Value(*make_tensor(std::move(xs), std::move(shape)));
}
Value row(std::vector<double> xs) {
    // The length is read before xs is moved from, since a moved-from vector may no longer report
    // it.
    const uint64_t n = xs.size();
    return Value(*make_tensor(std::move(xs), {1, n}));
}

// Built on the first call and kept until exit. Callers reach it while assembling their arguments,
// before the timed loop starts.
const Value& square_1000() {
    static const Value v = counting({1000, 1000});
    return v;
}
const Value& vector_1e6() {
    static const Value v = counting({1'000'000, 1});
    return v;
}
const Value& cube_200() {
    static const Value v = counting({200, 200, 200});
    return v;
}
const Value& square_4000() {
    static const Value v = counting({4000, 4000});
    return v;
}
// 10 % nonzero, scattered.
const Value& sparse_1e7() {
    static const Value v = [] {
        // The fixed seed puts the nonzeros at the same positions in every run, so timings compare
        // like with like.
        std::mt19937_64 rng(44);
        std::vector<double> xs(10'000'000, 0.0);
        for (double& x : xs) x = rng() % 10 == 0 ? 1.0 : 0.0;
        return Value(*make_tensor(std::move(xs), {10'000'000, 1}));
    }();
    return v;
}
// Subscripts into a 4000-by-2500 array.
const std::pair<Value, Value>& subscripts_1e7() {
    static const std::pair<Value, Value> v = [] {
        std::mt19937_64 rng(45);
        std::vector<double> i(10'000'000), j(10'000'000);
        // The + 1 makes the subscripts one-based, 1 to 4000 and 1 to 2500. The largest pair maps
        // to (2500 - 1) * 4000 + 4000 = 10,000,000, the last element.
        for (size_t k = 0; k < i.size(); ++k) i[k] = double(rng() % 4000 + 1), j[k] = double(rng() % 2500 + 1);
        return std::pair{Value(*make_tensor(std::move(i), {10'000'000, 1})),
                         Value(*make_tensor(std::move(j), {10'000'000, 1}))};
    }();
    return v;
}

// Arguments are ready before the loop, but each result is destroyed inside it, so freeing the
// output counts towards the time. The elements argument only scales the reported rate.
void run(benchmark::State& state, const char* name, std::vector<Value> args, size_t outputs, uint64_t elements) {
    for (auto _ : state) {
        BuiltinResult r = marvex_runtime::call_builtin(name, args, outputs);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * elements));
}

// 4 by 4 tiles of 1,000,000 elements give the 16,000,000 counted.
void BM_Repmat(benchmark::State& s) { run(s, "repmat", {square_1000(), Value(4.0), Value(4.0)}, 1, 16'000'000); }
void BM_Repelem(benchmark::State& s) { run(s, "repelem", {vector_1e6(), Value(3.0)}, 1, 3'000'000); }
void BM_Permute(benchmark::State& s) { run(s, "permute", {cube_200(), row({3, 1, 2})}, 1, 8'000'000); }
void BM_Circshift(benchmark::State& s) { run(s, "circshift", {square_4000(), row({1, 1})}, 1, 16'000'000); }
// The rate counts elements scanned, not the roughly 1,000,000 indices found.
void BM_Find(benchmark::State& s) { run(s, "find", {sparse_1e7()}, 1, 10'000'000); }
void BM_Sub2ind(benchmark::State& s) {
    // The size row must cover the ranges drawn in subscripts_1e7, so change both together.
    run(s, "sub2ind", {row({4000, 2500}), subscripts_1e7().first, subscripts_1e7().second}, 1, 10'000'000);
}

BENCHMARK(BM_Repmat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repelem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Permute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Circshift)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sub2ind)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
