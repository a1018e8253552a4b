// Copying a tensor value and passing it through a builtin found by name, beside a plain
// std::vector<double> copy of the same size, at sizes from 10 to 10^7 elements. A tensor copy shares
// its buffer, so its time stays flat across the sizes while the vector copy grows with them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace {

using namespace marvex_builtins;

BuiltinResult identity(BuiltinArgs args) { return std::move(args[0]); }

const StaticRegistration kIdentity([] {
    submit_builtin_function({.name = "bench_identity", .summary = "Returns its argument.", .category = "general",
                             .param_types = {Type::Any{}}, .implementation = identity});
});

std::vector<double> source_data(std::size_t n) {
    std::vector<double> v(n);
    std::iota(v.begin(), v.end(), 0.0);
    return v;
}

Value tensor_of(std::size_t n) {
    return Value(std::move(make_tensor(source_data(n), Shape{static_cast<uint64_t>(n), 1})).value());
}

void BM_StdVectorCopy(benchmark::State& state) {
    const std::vector<double> src = source_data(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<double> copy = src;
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_TensorValueCopy(benchmark::State& state) {
    const Value src = tensor_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Value copy = src;
        benchmark::DoNotOptimize(copy.as<Tensor>().data.data());
    }
}

void BM_TensorValueThroughBuiltinByName(benchmark::State& state) {
    const std::vector<Value> args = {tensor_of(static_cast<std::size_t>(state.range(0)))};
    for (auto _ : state) {
        auto records = find_builtins("bench_identity");
        BuiltinResult out = records[0]->invoke(args);
        benchmark::DoNotOptimize(out->as<Tensor>().data.data());
    }
}

// 10, 100, ..., 10^7 elements.
void sizes(benchmark::internal::Benchmark* b) {
    b->RangeMultiplier(10)->Range(10, 10'000'000)->Unit(benchmark::kNanosecond);
}

BENCHMARK(BM_StdVectorCopy)->Apply(sizes);
BENCHMARK(BM_TensorValueCopy)->Apply(sizes);
BENCHMARK(BM_TensorValueThroughBuiltinByName)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
