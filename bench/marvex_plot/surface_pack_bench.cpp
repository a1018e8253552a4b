// Surfaces and truecolour images on lavapipe beside the host path of the same figure: surf of a
// 1000 x 1000 grid (the device path samples it within its budget of vertices, the host path keeps every
// point) and image of a 4000 x 3000 truecolour array, whose planes and vertices pass lavapipe's storage
// range of 128 MiB and pack in bands of rows, beside 1600 x 1200, which packs in one. A device row does what the builtin's device path does once the provider has
// handed over Z: colour table, strides, axis uploads and the packing pass until the GPU is done, then the
// record's render data. A host row calls the builtin on host data and takes the record's render data.
#include <benchmark/benchmark.h>

#include <cmath>

#include "marvex/marvex-plot/gpu/surface_packers.hpp"
#include "marvex/marvex-plot/plots/surface.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_inputs.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "pack_bench_support.hpp"

namespace {

using namespace marvex_plot;
using namespace marvex_plot::bench;
namespace plotting = marvex_runtime::builtins::plotting;
using marvex_builtins::Value;

constexpr plotting::FigureHandle kFigure = 903;

// x, y = linspace(-3, 3, n) and Z(i, j) = sin(x(j)) cos(y(i)), column-major.
struct Grid {
    std::vector<double> axis, z;
    explicit Grid(std::size_t n) : axis(n), z(n * n) {
        for (std::size_t i = 0; i < n; ++i) axis[i] = -3.0 + 6.0 * static_cast<double>(i) / static_cast<double>(n - 1);
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < n; ++i) z[j * n + i] = std::sin(axis[j]) * std::cos(axis[i]);
    }
};

// rows x cols x 3 colours in [0, 1], column-major planes.
std::vector<double> truecolor(std::size_t rows, std::size_t cols) {
    std::vector<double> c(rows * cols * 3);
    for (std::size_t k = 0; k < c.size(); ++k) c[k] = static_cast<double>((k * 2654435761u) % 1000) / 999.0;
    return c;
}

std::vector<double> positions(std::size_t n) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i + 1);
    return v;
}

// The builtin on host data in a fresh figure, then the render data of what it placed.
void host_case(benchmark::State& state, std::string_view name, const std::vector<Value>& args) {
    for (auto _ : state) {
        {
            auto reg = plotting::plot_registry();
            reg->figures.erase(kFigure);
            reg->handles.remove_figure(kFigure);
        }
        const std::vector<Value> figure{Value(static_cast<double>(kFigure))};
        (void)marvex_runtime::call_builtin("figure", figure, 1);
        auto r = marvex_runtime::call_builtin(name, args, 1);
        if (!r) {
            state.SkipWithError(r.error().message.c_str());
            return;
        }
        auto reg = plotting::plot_registry();
        benchmark::DoNotOptimize(reg->figures.at(kFigure).figure.plots.at(0).render_data());
    }
}

std::vector<core::Rgba> color_table() {
    std::vector<core::Rgba> out(512);
    const core::ColorMap map(core::ColorMapKind::Parula);
    for (std::size_t i = 0; i < 512; ++i) {
        const auto c = map.map_value(static_cast<float>(i) / 511.0f);
        out[i] = {c[0], c[1], c[2], 1.0f};
    }
    return out;
}

void BM_PackSurface(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const Grid g(n);
    const gpu::Buffer z = upload(g.z);  // the provider's buffer
    const float lo = -1.0f, hi = 1.0f;
    run_packing(state, "surface", [&] {
        const plotting::SurfaceLod lod = plotting::surface_lod(n, n, -3.0f, 3.0f, -3.0f, 3.0f);
        gpu::SurfacePackInput in;
        in.x = upload(g.axis);
        in.y = upload(g.axis);
        in.z = z;
        in.x_len = in.y_len = static_cast<std::uint32_t>(n);
        in.x_stride = lod.x_stride, in.y_stride = lod.y_stride;
        in.lod_x_len = static_cast<std::uint32_t>(lod.lod_x_len), in.lod_y_len = static_cast<std::uint32_t>(lod.lod_y_len);
        in.color_table = color_table();
        in.min_z = lo, in.max_z = hi;
        auto packed = gpu::pack_surface_vertices_gpu(lavapipe().device, lavapipe().queue, in, false);
        if (!packed) return;
        plots::SurfacePlot s;
        s.x_len = lod.lod_x_len, s.y_len = lod.lod_y_len;
        s.gpu_vertex_count = packed->vertex_count;
        s.gpu_vertices = std::move(*packed);
        s.gpu_bounds = core::Bounds3{{-3, -3, lo}, {3, 3, hi}};
        benchmark::DoNotOptimize(s.render_data());
    });
}

void BM_HostSurface(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const Grid g(n);
    host_case(state, "surf", {Value(marvex_builtins::make_tensor_2d(g.axis, 1, n).value()),
                              Value(marvex_builtins::make_tensor_2d(g.axis, 1, n).value()),
                              Value(marvex_builtins::make_tensor_2d(g.z, n, n).value())});
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PackImage(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0)), cols = static_cast<std::size_t>(state.range(1));
    if (!fits_buffer(state, rows * cols * sizeof(core::Vertex))) return;
    const gpu::Buffer c = upload(truecolor(rows, cols));
    const auto xs = positions(rows), ys = positions(cols);
    run_packing(state, "image", [&] {
        const gpu::ImagePackParams params{static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(cols), 3, 0};
        auto packed = gpu::pack_image_vertices_gpu(lavapipe().device, lavapipe().queue, upload(xs), upload(ys), c, params,
                                                   false);
        if (!packed) return;
        plots::SurfacePlot s;
        s.x_len = rows, s.y_len = cols;
        s.gpu_vertex_count = packed->vertex_count;
        s.gpu_vertices = std::move(*packed);
        s.gpu_bounds = core::Bounds3{{1, 1, 0}, {static_cast<float>(rows), static_cast<float>(cols), 0}};
        s.image_mode = s.flatten_z = true;
        benchmark::DoNotOptimize(s.render_data());
    });
}

void BM_HostImage(benchmark::State& state) {
    const auto rows = static_cast<std::uint64_t>(state.range(0)), cols = static_cast<std::uint64_t>(state.range(1));
    host_case(state, "image", {Value(marvex_builtins::make_tensor(truecolor(rows, cols), {rows, cols, 3}).value())});
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_PackSurface)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostSurface)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackImage)->Args({4000, 3000})->Args({1600, 1200})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostImage)->Args({4000, 3000})->Args({1600, 1200})->Unit(benchmark::kMillisecond)->UseRealTime();
