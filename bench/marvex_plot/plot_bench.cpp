// Plot geometry into render data: a dashed 2-D line stroked in pixel space, a 3-D line stroked into tubes,
// and random hexagonal patch faces triangulated. run.sh runs the same work in matplotlib beside it.
// Counters: points (or faces) per second, and the render data's bytes per point, which stays flat when
// memory grows linearly with the input.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "marvex/marvex-plot/plots/line.hpp"
#include "marvex/marvex-plot/plots/line3.hpp"
#include "marvex/marvex-plot/plots/patch.hpp"

namespace {

using namespace marvex_plot;

std::size_t render_bytes(const core::RenderData& rd) {
    return rd.vertices.size() * sizeof(core::Vertex) + (rd.indices ? rd.indices->size() * 4 : 0);
}

void report(benchmark::State& state, double items, std::size_t bytes) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
    state.counters["bytes_per_item"] = static_cast<double>(bytes) / items;
}

void BM_DashedLine2d(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<double>(i) * 1e-3;
        y[i] = std::sin(x[i] * 7.0);
    }
    plots::LinePlot line = plots::LinePlot::create(x, y).value();
    line.with_style({0, 0, 1, 1}, 2.0f, core::LineStyle::Dashed);
    std::size_t bytes = 0;
    for (auto _ : state) {
        core::RenderData rd = line.render_data_with_viewport(plots::ViewportPx{1920, 1080}, std::nullopt);
        bytes = render_bytes(rd);
        benchmark::DoNotOptimize(rd.vertices.data());
    }
    report(state, static_cast<double>(n), bytes);
}
BENCHMARK(BM_DashedLine2d)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_Line3dTube(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    plots::Line3Plot line;
    line.x_data.resize(n);
    line.y_data.resize(n);
    line.z_data.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) * 1e-2;
        line.x_data[i] = std::cos(t);
        line.y_data[i] = std::sin(t);
        line.z_data[i] = t * 0.1;
    }
    line.line_width = 2.0f;
    std::size_t bytes = 0;
    for (auto _ : state) {
        line.dirty = true;  // rebuild the tube every time
        core::RenderData rd = line.render_data();
        bytes = render_bytes(rd);
        benchmark::DoNotOptimize(rd.vertices.data());
    }
    report(state, static_cast<double>(n), bytes);
}
BENCHMARK(BM_Line3dTube)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_HexagonPatch(benchmark::State& state) {
    const auto faces = static_cast<std::size_t>(state.range(0));
    plots::PatchPlot patch;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> centre(0.0f, 100.0f), radius(0.2f, 1.0f), jitter(-0.4f, 0.4f);
    for (std::size_t f = 0; f < faces; ++f) {
        const float cx = centre(rng), cy = centre(rng), cz = centre(rng);
        std::vector<std::uint64_t> face;
        for (int k = 0; k < 6; ++k) {
            const float a = static_cast<float>(k) * 1.0471976f + jitter(rng) * 0.5f;
            const float r = radius(rng);
            face.push_back(patch.vertices.size());
            patch.vertices.push_back({cx + r * std::cos(a), cy + r * std::sin(a), cz + jitter(rng) * 0.1f});
        }
        patch.faces.push_back(std::move(face));
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        patch.invalidate();
        core::RenderData rd = patch.render_data();
        bytes = render_bytes(rd);
        benchmark::DoNotOptimize(rd.indices->data());
    }
    report(state, static_cast<double>(faces), bytes);
}
BENCHMARK(BM_HexagonPatch)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
