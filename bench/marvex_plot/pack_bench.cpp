// Compute packing of plot vertices on lavapipe beside the host geometry of the same elements: a 1e7-point
// line at 800 x 600 (its stroke packed in chunks that fit the storage range), 1e6 scatter3 points, a
// 2000 x 2000 contour of 10 levels, and a 1e7-sample histogram of 50 bins (counts, heights and bars).
// Each packing iteration waits until the GPU is done. The first use of each pipeline (lavapipe compiles
// it then) is timed apart as first_use_ms. Each kind also runs at a size whose output fits lavapipe's
// storage range. run.sh sets them beside matplotlib.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/export/native_surface.hpp"
#include "marvex/marvex-plot/gpu/line_packers.hpp"
#include "marvex/marvex-plot/gpu/packers.hpp"
#include "marvex/marvex-plot/plots/contour.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/contour_engine.hpp"
#include "pack_bench_support.hpp"

namespace {

using namespace marvex_plot;
using gpu::Buffer;
using gpu::BufferUsage;

using marvex_bench::normal;
using namespace marvex_plot::bench;
using marvex_bench::ramp;
using marvex_bench::sine;

// A line's stroke is packed in chunks that each fit the storage range; its one buffer must still fit
// the 2 GiB heap that lavapipe reports.
bool fits_heap(benchmark::State& state, std::uint64_t bytes) {
    constexpr std::uint64_t kHeap = std::uint64_t{2} << 30;
    if (bytes <= kHeap) return true;
    state.SkipWithError(("vertex buffer of " + std::to_string(bytes >> 20) + " MiB exceeds the 2048 MiB heap of the device")
                            .c_str());
    return false;
}

void BM_PackLine(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const auto x = ramp(n), y = sine(n, 0);
    plots::LinePlot line;
    line.gpu_inputs = plots::GpuInputs{{core::wrap_gpu_buffer(upload(x)), core::wrap_gpu_buffer(upload(y))}, n, false};
    line.gpu_bounds = core::Bounds3{{0, -1, 0}, {1, 1, 0}};
    if (!fits_heap(state, std::uint64_t{n - 1} * 6 * sizeof(core::Vertex))) return;  // six per segment
    run_packing(state, "line", [&] {
        line.gpu_vertices.reset();  // pack again each time
        gpu::pack_line_gpu(line, {800, 600}, std::nullopt, lavapipe().device, lavapipe().queue);
    });
}

void BM_HostLine(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    plots::LinePlot line = *plots::LinePlot::create(ramp(n), sine(n, 0));
    for (auto _ : state) {
        line.dirty = true;
        line.cached_vertices.reset();
        benchmark::DoNotOptimize(line.render_data_with_viewport(plots::ViewportPx{800, 600}, std::nullopt));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PackScatter3(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const Buffer x = upload(normal(n, 1)), y = upload(normal(n, 2)), z = upload(normal(n, 3));
    const gpu::ScatterPackStyle style{{1, 0, 0, 1}, {}, {}, 6.0f, 1};
    if (!fits(state, std::uint64_t{n} * 6 * sizeof(core::Vertex))) return;  // six per point
    run_packing(state, "scatter3", [&] {
        benchmark::DoNotOptimize(gpu::pack_scatter3_vertices_gpu(lavapipe().device, lavapipe().queue, x, y, z,
                                                                 static_cast<std::uint32_t>(n), false, style));
    });
}

void BM_HostScatter3(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const auto x = normal(n, 1), y = normal(n, 2), z = normal(n, 3);
    for (auto _ : state) {
        plots::Scatter3Plot s;
        s.points.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            s.points[i] = {static_cast<float>(x[i]), static_cast<float>(y[i]), static_cast<float>(z[i])};
        s.colors.assign(n, {1, 0, 0, 1});
        benchmark::DoNotOptimize(s.render_data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A square grid of side n with z = sin(x) cos(y) over a few periods, stored x fastest.
struct Grid {
    std::vector<double> x, y, z;
    explicit Grid(std::size_t n) : x(n), y(n), z(n * n) {
        for (std::size_t i = 0; i < n; ++i) x[i] = y[i] = 20.0 * static_cast<double>(i) / static_cast<double>(n);
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < n; ++i) z[i + j * n] = std::sin(x[i]) * std::cos(y[j]);
    }
};

namespace plotting = marvex_runtime::builtins::plotting;
const plotting::ContourLevelSpec kTenLevels{plotting::ContourLevelSpec::Count{10}};
const plotting::ContourColorSpec kAutoColors{plotting::ContourColorSpec::Auto{}};

void BM_PackContour(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const Grid g(n);
    const plotting::ContourGrid grid{g.z.data(), n, n, 1, n};
    const auto [lo, hi] = *plotting::contour_value_range("contour", grid);
    gpu::ContourPackInput in{upload(g.x), upload(g.y), upload(g.z), static_cast<std::uint32_t>(n),
                             static_cast<std::uint32_t>(n),
                             plotting::contour_color_table(kAutoColors, core::ColorMap{}),
                             *plotting::resolve_contour_levels(kTenLevels, "contour", lo, hi), lo, hi, 0.0f, false};
    // Four vertex slots per (cell, level).
    if (!fits(state, std::uint64_t{n - 1} * (n - 1) * in.levels.size() * 4 * sizeof(core::Vertex))) return;
    run_packing(state, "contour", [&] {
        benchmark::DoNotOptimize(gpu::pack_contour_lines_gpu(lavapipe().device, lavapipe().queue, in, false));
    });
}

// The host path: level selection and marching squares over the same grid.
void BM_HostContour(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const Grid g(n);
    const plotting::ContourLineRequest request{"contour", g.x, g.y, {g.z.data(), n, n, 1, n}, core::ColorMap{}, 0.0f,
                                               &kTenLevels, &kAutoColors, false};
    for (auto _ : state) benchmark::DoNotOptimize(plotting::build_contour_plot_host(request));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

constexpr std::uint32_t kBins = 50;

void BM_PackHistogram(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const Buffer samples = upload(normal(n, 4));
    auto& d = lavapipe();
    constexpr std::uint32_t usage = BufferUsage::Storage | BufferUsage::CopyDst | BufferUsage::CopySrc;
    const gpu::HistogramBinLayout layout{-5.0f, kBins / 10.0f, kBins};
    run_packing(state, "histogram", [&] {
        Buffer counts = d.device.create_buffer({"histogram-counts", kBins * 4, usage});
        Buffer total = d.device.create_buffer({"histogram-total-weight", 4, usage});
        Buffer heights = d.device.create_buffer({"histogram-counts-f32", kBins * 4, usage});
        (void)gpu::histogram_counts_gpu(d.device, d.queue, samples, false, static_cast<std::uint32_t>(n), layout, counts,
                                        total, {});
        (void)gpu::histogram_convert_gpu(d.device, d.queue, kBins, 1.0f, counts, heights);
        benchmark::DoNotOptimize(gpu::pack_bar_vertices_gpu(d.device, d.queue, heights, kBins, false, {{0, 0, 1, 1}, 0.8f}));
    });
}

// The host path of the same chart: the uniform-bin count of every sample, then the bar geometry.
void BM_HostHistogram(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const auto samples = normal(n, 4);
    for (auto _ : state) {
        std::vector<double> counts(kBins, 0.0);
        std::vector<std::uint64_t> whole(kBins, 0);
        for (double v : samples) {
            if (std::isnan(v)) continue;
            const double g = std::floor((v + 5.0) * (kBins / 10.0));
            ++whole[static_cast<std::size_t>(std::clamp(g, 0.0, kBins - 1.0))];
        }
        for (std::uint32_t i = 0; i < kBins; ++i) counts[i] = static_cast<double>(whole[i]);
        auto chart = plots::BarChart::create(std::vector<std::string>(kBins), counts);
        benchmark::DoNotOptimize(chart->render_data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_PackLine)->Arg(10'000'000)->Arg(400'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostLine)->Arg(10'000'000)->Arg(400'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackScatter3)->Arg(1'000'000)->Arg(400'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostScatter3)->Arg(1'000'000)->Arg(400'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackContour)->Arg(2000)->Arg(250)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostContour)->Arg(2000)->Arg(250)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackHistogram)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostHistogram)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
