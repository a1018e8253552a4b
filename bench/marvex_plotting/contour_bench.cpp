// The contour and image builtins called by name as a user would: contour with 10 levels and contourf
// with 10 bands on a 2000-by-2000 grid, imagesc of a 4000-by-4000 matrix, and imshow of a
// 4000-by-3000 PNG (the file named by QV_BENCH_PNG, written by run.sh). run.sh sets matplotlib's
// contour, contourf and imshow on an Agg figure, and Pillow's decode, beside them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

namespace plotting = marvex_runtime::builtins::plotting;
using marvex_builtins::Value;

constexpr plotting::FigureHandle kFigure = 903;

bool call(benchmark::State& state, std::string_view name, const std::vector<Value>& args) {
    auto r = marvex_runtime::call_builtin(name, args, 1);
    if (!r) state.SkipWithError(r.error().message.c_str());
    return static_cast<bool>(r);
}

void fresh_figure(benchmark::State& state) {
    {
        auto reg = plotting::plot_registry();
        reg->figures.erase(kFigure);
        reg->handles.remove_figure(kFigure);
    }
    call(state, "figure", {Value(static_cast<double>(kFigure))});
}

// Z(i, j) = sin(x(j)) cos(y(i)) + 0.1 x(j) over linspace(-3, 3, n) (matplotlib's layout of Z).
Value peaks(std::size_t n) {
    std::vector<double> g(n), z(n * n);
    for (std::size_t i = 0; i < n; ++i) g[i] = -3.0 + 6.0 * static_cast<double>(i) / static_cast<double>(n - 1);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) z[j * n + i] = std::sin(g[j]) * std::cos(g[i]) + 0.1 * g[j];
    return Value(marvex_builtins::make_tensor_2d(std::move(z), n, n).value());
}

void contour_case(benchmark::State& state, std::string_view name, double levels) {
    fresh_figure(state);
    const std::vector<Value> args{peaks(static_cast<std::size_t>(state.range(0))), Value(levels)};
    for (auto _ : state) {
        if (!call(state, name, args)) return;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}

void BM_Contour(benchmark::State& state) { contour_case(state, "contour", 10); }
BENCHMARK(BM_Contour)->Arg(2000)->Unit(benchmark::kMillisecond);

// 11 levels bound 10 bands.
void BM_Contourf(benchmark::State& state) { contour_case(state, "contourf", 11); }
BENCHMARK(BM_Contourf)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_Imagesc(benchmark::State& state) {
    fresh_figure(state);
    const std::vector<Value> args{peaks(static_cast<std::size_t>(state.range(0)))};
    for (auto _ : state) {
        if (!call(state, "imagesc", args)) return;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_Imagesc)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_ImshowPng(benchmark::State& state) {
    const char* path = std::getenv("QV_BENCH_PNG");
    if (!path) {
        state.SkipWithError("QV_BENCH_PNG names no file");
        return;
    }
    fresh_figure(state);
    const std::vector<Value> args{Value::from_str(path)};
    for (auto _ : state) {
        if (!call(state, "imshow", args)) return;
    }
}
BENCHMARK(BM_ImshowPng)->Unit(benchmark::kMillisecond);

}  // namespace
