// Plot geometry into render data: a dashed 2-D line stroked in pixel space, a 3-D line stroked into tubes,
// random hexagonal patch faces triangulated, and whole PNG exports without a GPU. run.sh runs the same
// work in matplotlib beside it.
// Counters: points (or faces) per second, and the render data's bytes per point, which stays flat when
// memory grows linearly with the input.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include <sys/resource.h>

#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"
#include "marvex/marvex-plot/plots/line.hpp"
#include "marvex/marvex-plot/plots/line3.hpp"
#include "marvex/marvex-plot/plots/patch.hpp"

namespace {

using namespace marvex_plot;

// Counts elements in use, not reserved capacity, at 4 bytes an index; a result without indices
// adds nothing for them. Four vertices and six indices come to four times sizeof(core::Vertex)
// plus 24.
std::size_t render_bytes(const core::RenderData& rd) {
    return rd.vertices.size() * sizeof(core::Vertex) + (rd.indices ? rd.indices->size() * 4 : 0);
}

// The item count is scaled by the iterations because the library divides it by the total time,
// whereas bytes describes a single pass and is divided by one pass's items.
void report(benchmark::State& state, double items, std::size_t bytes) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
    state.counters["bytes_per_item"] = static_cast<double>(bytes) / items;
}

void BM_DashedLine2d(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The step is fixed, so a larger n lengthens the curve instead of refining it: at about
        // 898 points a cycle, 100,000 points make some 111 cycles.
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
        // A helix of about 628 points a turn that climbs 0.628 each turn, so 10,000 points give
        // nearly 16 turns.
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
    // The fixed seed repeats the same faces for both the library's trial runs and its measured
    // ones.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> centre(0.0f, 100.0f), radius(0.2f, 1.0f), jitter(-0.4f, 0.4f);
    for (std::size_t f = 0; f < faces; ++f) {
        const float cx = centre(rng), cy = centre(rng), cz = centre(rng);
        std::vector<std::uint64_t> face;
        for (int k = 0; k < 6; ++k) {
            // Corners sit 60 degrees (1.047 rad) apart and move by at most 0.2 rad, so neighbours
            // stay at least 0.647 rad apart and keep their order around the centre. The varying
            // radius can still make a face concave.
            const float a = static_cast<float>(k) * 1.0471976f + jitter(rng) * 0.5f;
            const float r = radius(rng);
            // Taken before the push, the size is the zero-based index of the corner added next.
            // Faces share no vertices: the second one holds 6 to 11.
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

// One figure exported without a GPU: render data, rasterisation into an 800 x 600 surface, PNG bytes.
// The peak resident size of the process is reported; run.sh runs each export case in its own process.
void export_png(benchmark::State& state, plots::Figure& figure, export_::CpuAxesView view, double items) {
    std::size_t png_bytes = 0;
    for (auto _ : state) {
        auto entries = figure.collect_render_data(plots::ViewportPx{800, 600}, std::nullopt, std::nullopt);
        // A new surface each pass keeps earlier pixels out of the next image and puts its
        // allocation inside the measured time.
        export_::CpuSurface surface = export_::CpuSurface::make(800, 600, 0xFFFFFFFFu);
        for (const auto& entry : entries) export_::draw_render_data(surface, entry.second, view);
        auto png = export_::encode_rgba_png(surface.width, surface.height, surface.pixels);
        png_bytes = png->size();
        benchmark::DoNotOptimize(png->data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so 524288 reads as 512 here. It is a high-water mark for the
    // whole process, input setup included.
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // Unlike the counter of the same name in report, this divides the process's peak memory, not
    // the render data: 524288 KiB over 1,000,000 points gives about 537.
    state.counters["bytes_per_item"] = static_cast<double>(usage.ru_maxrss) * 1024.0 / items;
    state.counters["png_bytes"] = static_cast<double>(png_bytes);
}

// The rectangle spans the 800 by 600 surface that export_png creates, so the two sizes must change
// together.
export_::CpuAxesView full_view(float x0, float x1, float y0, float y1) {
    export_::CpuAxesView view;
    view.plot_rect = {0, 0, 800, 600};
    view.x_range = {x0, x1};
    view.y_range = {y0, y1};
    return view;
}

void BM_ExportLinePng(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Here x stays in [0, 1) whatever n is, so more points refine the same curve of about 6.4
        // cycles, and it fits the view passed below.
        x[i] = static_cast<double>(i) / static_cast<double>(n);
        y[i] = std::sin(x[i] * 40.0);
    }
    plots::Figure figure;
    figure.add_plot(plots::LinePlot::create(x, y).value(), 0);
    export_png(state, figure, full_view(0, 1, -1, 1), static_cast<double>(n));
}
BENCHMARK(BM_ExportLinePng)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_ExportSurfacePng(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> x(n), y(n);
    // Dividing by n - 1 puts the ends on -3 and 3, and needs n of at least 2.
    for (std::size_t i = 0; i < n; ++i) x[i] = y[i] = -3.0 + 6.0 * static_cast<double>(i) / static_cast<double>(n - 1);
    std::vector<std::vector<double>> z(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) z[i][j] = std::sin(x[i]) * std::cos(y[j]);
    plots::Figure figure;
    figure.add_plot(plots::SurfacePlot::create(x, y, z).value(), 0);
    export_::CpuAxesView view = full_view(0, 1, 0, 1);
    view.is_3d = true;
    // The bounds are those of the data: x and y run from -3 to 3, and a sine times a cosine stays
    // within -1 and 1.
    view.camera = core::camera_for_axes(figure.axes_metadata, 0, std::nullopt, {-3, -3, -1}, {3, 3, 1});
    // Items are grid points, 250,000 for a side of 500.
    export_png(state, figure, view, static_cast<double>(n * n));
}
BENCHMARK(BM_ExportSurfacePng)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
