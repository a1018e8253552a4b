// Placing 10-point lines into one held axes through the placement frame, and decoding their
// handles; run.sh sets matplotlib adding the same Line2D artists to one Agg axes beside them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace {

namespace plotting = marvex_runtime::builtins::plotting;
using marvex_plot::plots::LinePlot;

constexpr plotting::FigureHandle kFigure = 900;
constexpr int kPoints = 10;

// An empty figure 900, current, with hold on for its axes.
void fresh_held_figure() {
    {
        auto reg = plotting::plot_registry();
        reg->figures.erase(kFigure);
        reg->handles.remove_figure(kFigure);
        reg->figure_mut(kFigure).hold_flags[0] = true;
    }
    (void)plotting::select_subplot_axes(kFigure, 0);
}

plotting::PlotPlacement line_placement(int i) {
    LinePlot line;
    line.x_data.resize(kPoints);
    line.y_data.resize(kPoints);
    for (int k = 0; k < kPoints; ++k) {
        line.x_data[k] = k;
        line.y_data[k] = std::sin(0.1 * (i + k));
    }
    plotting::PlotPlacement p;
    p.builtin = "plot";
    p.elements.emplace_back(std::move(line));
    return p;
}

void BM_PlaceLinesHoldOn(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        fresh_held_figure();
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) {
            auto h = plotting::finish_plot(plotting::place_plot(line_placement(i)));
            benchmark::DoNotOptimize(h);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlaceLinesHoldOn)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DecodeHandles(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    fresh_held_figure();
    std::vector<marvex_builtins::Value> handles;
    for (int i = 0; i < n; ++i) handles.emplace_back(*plotting::finish_plot(plotting::place_plot(line_placement(i))));
    for (auto _ : state) {
        for (const auto& h : handles) {
            auto d = plotting::decode_graphics_handle(h, "get");
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DecodeHandles)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
