// Copying a 10-million-element tensor value and passing it through a builtin found by name,
// beside a plain std::vector<double> copy of the same size.
#include <benchmark/benchmark.h>

#include <numeric>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace {

using namespace marvex_builtins;

constexpr size_t kElements = 10'000'000;

BuiltinResult identity(std::vector<Value> args) { return std::move(args[0]); }

const StaticRegistration kIdentity([] {
    submit_builtin_function({.name = "bench_identity", .summary = "Returns its argument.", .category = "general",
                             .param_types = {Type::Any{}}, .implementation = identity});
});

std::vector<double> source_data() {
    std::vector<double> v(kElements);
    std::iota(v.begin(), v.end(), 0.0);
    return v;
}

void BM_StdVectorCopy(benchmark::State& state) {
    const std::vector<double> src = source_data();
    for (auto _ : state) {
        std::vector<double> copy = src;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_StdVectorCopy)->Unit(benchmark::kMicrosecond);

void BM_TensorValueCopy(benchmark::State& state) {
    const Value src(std::move(make_tensor(source_data(), Shape{kElements, 1})).value());
    for (auto _ : state) {
        Value copy = src;
        benchmark::DoNotOptimize(copy.as<Tensor>().data.data());
    }
}
BENCHMARK(BM_TensorValueCopy)->Unit(benchmark::kMicrosecond);

void BM_TensorValueThroughBuiltinByName(benchmark::State& state) {
    const std::vector<Value> args = {Value(std::move(make_tensor(source_data(), Shape{kElements, 1})).value())};
    for (auto _ : state) {
        auto records = find_builtins("bench_identity");
        BuiltinResult out = records[0]->invoke(args);
        benchmark::DoNotOptimize(out->as<Tensor>().data.data());
    }
}
BENCHMARK(BM_TensorValueThroughBuiltinByName)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
