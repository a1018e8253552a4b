// Whole PNG exports on the GPU path (lavapipe): an 800 x 600 figure with a 1e6-point line and with a
// 500 x 500 surface, each export making its renderer as print does. The first export of the process
// (instance, device, pipelines and their compilation at the first draw) is timed apart as
// first_export_ms; the iterations are warm exports. run.sh sets them beside the CPU path and matplotlib.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>

#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/export/native_surface.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace {

using namespace marvex_plot;

// lavapipe's worker threads free and take back megabytes of scratch memory every frame; glibc's
// trimming would hand it to the system and fault it in again each time.
const bool kMallocTuned = [] {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();

qv::Result<std::size_t, std::string> export_png(const plots::Figure& figure) {
    auto renderer = export_::render_figure_native_surface(800, 600);
    if (!renderer) return qv::fail(renderer.error());
    auto pixels = renderer->render_to_rgba(figure, std::nullopt, std::nullopt);
    if (!pixels) return qv::fail(pixels.error());
    auto png = export_::encode_rgba_png(800, 600, *pixels);
    if (!png) return qv::fail(png.error().message);
    return png->size();
}

void gpu_export(benchmark::State& state, const plots::Figure& figure, double items) {
    static bool process_warm = false;
    static double first_ms = NAN;  // only the process's first case measures it
    if (!process_warm) {
        const auto t0 = std::chrono::steady_clock::now();
        auto first = export_png(figure);
        if (!first) {
            state.SkipWithError(first.error().c_str());
            return;
        }
        first_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        process_warm = true;
    }
    std::size_t png_bytes = 0;
    for (auto _ : state) {
        auto bytes = export_png(figure);
        if (!bytes) {
            state.SkipWithError(bytes.error().c_str());
            return;
        }
        png_bytes = *bytes;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["bytes_per_item"] = static_cast<double>(usage.ru_maxrss) * 1024.0 / items;
    state.counters["png_bytes"] = static_cast<double>(png_bytes);
    state.counters["first_export_ms"] = first_ms;
    state.counters["malloc_trim_mb"] = kMallocTuned ? 256 : 0;
}

void BM_GpuExportLinePng(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<double>(i) / static_cast<double>(n);
        y[i] = std::sin(x[i] * 40.0);
    }
    plots::Figure figure;
    figure.add_plot(plots::LinePlot::create(std::move(x), std::move(y)).value(), 0);
    gpu_export(state, figure, static_cast<double>(n));
}
BENCHMARK(BM_GpuExportLinePng)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_GpuExportSurfacePng(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> g(n);
    for (std::size_t i = 0; i < n; ++i) g[i] = -3.0 + 6.0 * static_cast<double>(i) / static_cast<double>(n - 1);
    std::vector<std::vector<double>> z(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) z[i][j] = std::sin(g[i]) * std::cos(g[j]);
    plots::Figure figure;
    figure.add_plot(plots::SurfacePlot::create(g, g, std::move(z)).value(), 0);
    gpu_export(state, figure, static_cast<double>(n * n));
}
BENCHMARK(BM_GpuExportSurfacePng)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
