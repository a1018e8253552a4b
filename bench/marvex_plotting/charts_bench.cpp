// The chart builtins called by name at the sizes a user would try: bar of 100,000 bars, scatter of
// 1,000,000 points with per-point colour values, hist of 10,000,000 samples into 100 bins with the
// counts as output, quiver of a 500-by-500 field, and print of the scatter at 800 by 600;
// run_charts.sh runs matplotlib and numpy on the same data beside them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using marvex_builtins::Value;

Value column(std::vector<double> v) {
    const std::uint64_t n = v.size();
    return Value(marvex_builtins::make_tensor_2d(std::move(v), n, 1).value());
}

// A fixed pseudo-random sequence in [0, 1), the same one the Python side draws.
std::vector<double> uniform(std::size_t n, std::uint64_t seed) {
    std::vector<double> out(n);
    std::uint64_t s = seed;
    for (double& x : out) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        x = static_cast<double>(s >> 11) * 0x1.0p-53;
    }
    return out;
}

void call_or_fail(benchmark::State& state, std::string_view name, const std::vector<Value>& args,
                  marvex_runtime::OutputCount count = 1) {
    auto r = marvex_runtime::call_builtin(name, args, count);
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
}

void BM_Bar(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<Value> args{column(uniform(n, 1))};
    for (auto _ : state) call_or_fail(state, "bar", args);
}
BENCHMARK(BM_Bar)->Arg(100000)->Unit(benchmark::kMillisecond);

std::vector<Value> scatter_args(std::size_t n) {
    return {column(uniform(n, 2)), column(uniform(n, 3)), Value(36.0), column(uniform(n, 4))};
}

void BM_Scatter(benchmark::State& state) {
    const std::vector<Value> args = scatter_args(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) call_or_fail(state, "scatter", args);
}
BENCHMARK(BM_Scatter)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_Hist(benchmark::State& state) {
    std::vector<double> x = uniform(static_cast<std::size_t>(state.range(0)), 5);
    for (double& v : x) v = v * 10.0 - 5.0;
    const std::vector<Value> args{column(std::move(x)), Value(100.0)};
    for (auto _ : state) call_or_fail(state, "hist", args);
}
BENCHMARK(BM_Hist)->Arg(10000000)->Unit(benchmark::kMillisecond);

void BM_Quiver(benchmark::State& state) {
    const auto side = static_cast<std::uint64_t>(state.range(0));
    const auto u = marvex_builtins::make_tensor_2d(uniform(side * side, 6), side, side).value();
    const auto v = marvex_builtins::make_tensor_2d(uniform(side * side, 7), side, side).value();
    const std::vector<Value> args{Value(u), Value(v)};
    for (auto _ : state) call_or_fail(state, "quiver", args);
}
BENCHMARK(BM_Quiver)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_PrintScatter(benchmark::State& state) {
    auto placed = marvex_runtime::call_builtin("scatter", scatter_args(static_cast<std::size_t>(state.range(0))), 1);
    if (!placed) state.SkipWithError(placed.error().message.c_str());
    const std::filesystem::path png =
        std::filesystem::temp_directory_path() / ("qv_charts_bench_" + std::to_string(::getpid()) + ".png");
    const std::vector<Value> args{Value::from_str(png.string())};
    for (auto _ : state) call_or_fail(state, "print", args);
    std::filesystem::remove(png);
}
BENCHMARK(BM_PrintScatter)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
