// The binary elementwise builtins called by name on two 1e7-element rows and on a 4000-by-4000
// matrix with a 1-by-4000 row (implicit expansion). run.sh sets the figures beside numpy's.
//
//   bash bench/marvex_elementwise/run.sh
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using marvex_builtins::Value;

Value uniform(uint64_t rows, uint64_t cols, uint32_t seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(0.5, 1.5);
    std::vector<double> data(rows * cols);
    for (double& v : data) v = dist(gen);
    return Value(*marvex_builtins::make_tensor(std::move(data), {rows, cols}));
}

struct Operands {
    Value a;
    Value b;
};

// Case 0: two 1-by-1e7 rows; case 1: a 4000-by-4000 matrix and a 1-by-4000 row.
const Operands& operands(int64_t which) {
    static const Operands vectors{uniform(1, 10'000'000, 1), uniform(1, 10'000'000, 2)};
    static const Operands matrix{uniform(4000, 4000, 3), uniform(1, 4000, 4)};
    return which == 0 ? vectors : matrix;
}

void run(benchmark::State& state, const char* name, bool exponent) {
    const Operands& ops = operands(state.range(0));
    std::vector<Value> args{ops.a, exponent ? Value(2.5) : ops.b};
    for (auto _ : state) {
        auto r = marvex_runtime::call_builtin(name, args, std::nullopt);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    const auto& t = ops.a.as<marvex_builtins::Tensor>();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.data.size()));
}

void BM_plus(benchmark::State& s) {
    run(s, "plus", false);
}
void BM_times(benchmark::State& s) {
    run(s, "times", false);
}
void BM_rdivide(benchmark::State& s) {
    run(s, "rdivide", false);
}
void BM_power(benchmark::State& s) {
    run(s, "power", true);
}
void BM_hypot(benchmark::State& s) {
    run(s, "hypot", false);
}

BENCHMARK(BM_plus)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_times)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_rdivide)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_power)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_hypot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
