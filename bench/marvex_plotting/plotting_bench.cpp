// Placing 10-point lines into one held axes through the placement frame, decoding their handles,
// the axes commands title, xlim, grid and subplot called by name on an existing figure, and get and
// set of one line's properties in a figure of nine subplots; run.sh sets matplotlib doing the same
// on one Agg figure beside them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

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
    std::vector<double>& x = line.x_data.mut();
    std::vector<double>& y = line.y_data.mut();
    x.resize(kPoints);
    y.resize(kPoints);
    for (int k = 0; k < kPoints; ++k) {
        x[k] = k;
        y[k] = std::sin(0.1 * (i + k));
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

marvex_builtins::Value row2(double a, double b) {
    return marvex_builtins::Value(marvex_builtins::make_tensor_2d({a, b}, 1, 2).value());
}

// n calls of one axes command by name on the existing current figure; `args_of(i)` gives call i's
// arguments.
template <class Args>
void run_command(benchmark::State& state, std::string_view name, Args args_of) {
    const int n = static_cast<int>(state.range(0));
    fresh_held_figure();
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            const auto args = args_of(i);
            auto r = marvex_runtime::call_builtin(name, args, 1);
            if (!r) state.SkipWithError(r.error().message.c_str());
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Title(benchmark::State& state) {
    const marvex_builtins::Value text = marvex_builtins::Value::from_str("Results");
    run_command(state, "title", [&](int) { return std::vector<marvex_builtins::Value>{text}; });
}
BENCHMARK(BM_Title)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Xlim(benchmark::State& state) {
    const marvex_builtins::Value limits = row2(0, 1);
    run_command(state, "xlim", [&](int) { return std::vector<marvex_builtins::Value>{limits}; });
}
BENCHMARK(BM_Xlim)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GridOn(benchmark::State& state) {
    const marvex_builtins::Value on = marvex_builtins::Value::from_str("on");
    run_command(state, "grid", [&](int) { return std::vector<marvex_builtins::Value>{on}; });
}
BENCHMARK(BM_GridOn)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Subplot(benchmark::State& state) {
    const marvex_builtins::Value two(2.0);
    run_command(state, "subplot", [&](int i) {
        return std::vector<marvex_builtins::Value>{two, two, marvex_builtins::Value(static_cast<double>(i % 4 + 1))};
    });
}
BENCHMARK(BM_Subplot)->Arg(100000)->Unit(benchmark::kMillisecond);

// Figure 900 with a 3-by-3 grid of subplots and one line of `points` points in the ninth; the line's
// handle.
marvex_builtins::Value nine_subplot_line(std::int64_t points) {
    fresh_held_figure();
    const marvex_builtins::Value three(3.0);
    for (int k = 1; k <= 9; ++k) {
        const std::vector<marvex_builtins::Value> args{three, three, marvex_builtins::Value(static_cast<double>(k))};
        (void)marvex_runtime::call_builtin("subplot", args, 1);
    }
    LinePlot line;
    std::vector<double>& x = line.x_data.mut();
    std::vector<double>& y = line.y_data.mut();
    x.resize(points);
    y.resize(points);
    for (std::int64_t k = 0; k < points; ++k) {
        x[k] = static_cast<double>(k);
        y[k] = std::sin(0.001 * static_cast<double>(k));
    }
    plotting::PlotPlacement p;
    p.builtin = "plot";
    p.elements.emplace_back(std::move(line));
    return *plotting::finish_plot(plotting::place_plot(std::move(p)));
}

// n calls of get(h, 'Color') or set(h, 'LineWidth', 2) by name on that line.
void property_calls(benchmark::State& state, std::string_view name, marvex_builtins::BuiltinArgs args) {
    const int n = static_cast<int>(state.range(0));
    args.insert(args.begin(), nine_subplot_line(state.range(1)));
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            auto r = marvex_runtime::call_builtin(name, args, 1);
            if (!r) state.SkipWithError(r.error().message.c_str());
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_GetColor(benchmark::State& state) {
    property_calls(state, "get", {marvex_builtins::Value::from_str("Color")});
}
BENCHMARK(BM_GetColor)->Args({100000, 1000})->Args({100000, 1000000})->Unit(benchmark::kMillisecond);

void BM_SetLineWidth(benchmark::State& state) {
    property_calls(state, "set", {marvex_builtins::Value::from_str("LineWidth"), marvex_builtins::Value(2.0)});
}
BENCHMARK(BM_SetLineWidth)->Args({100000, 1000})->Args({100000, 1000000})->Unit(benchmark::kMillisecond);

// The floor under both: isgraphics(h) by name, one handle decode and nothing else.
void BM_IsGraphicsFloor(benchmark::State& state) { property_calls(state, "isgraphics", {}); }
BENCHMARK(BM_IsGraphicsFloor)->Args({100000, 1000})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
