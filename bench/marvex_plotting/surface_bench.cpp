// The surface and patch builtins called by name as a user would: surf and mesh of a 2000-by-2000
// grid, patch of 1e5 triangles given as Faces/Vertices with per-vertex colour data, and print of the
// surface at 800 x 600 on the GPU path (lavapipe) and on the software painter. run.sh sets
// matplotlib's plot_surface, plot_wireframe, Poly3DCollection and Agg savefig of the same data beside
// them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/side_by_side_run.hpp"
#include "marvex/marvex-plot/export/image.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

namespace plotting = marvex_runtime::builtins::plotting;
using marvex_builtins::Value;

constexpr plotting::FigureHandle kFigure = 902;

Value matrix(std::vector<double> data, std::uint64_t rows, std::uint64_t cols) {
    return Value(marvex_builtins::make_tensor_2d(std::move(data), rows, cols).value());
}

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

// x, y = linspace(-3, 3, n) and Z(i, j) = sin(x(j)) cos(y(i)).
std::vector<Value> grid(std::size_t n) {
    std::vector<double> g(n), z(n * n);
    for (std::size_t i = 0; i < n; ++i) g[i] = -3.0 + 6.0 * static_cast<double>(i) / static_cast<double>(n - 1);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) z[j * n + i] = std::sin(g[j]) * std::cos(g[i]);
    return {matrix(g, 1, n), matrix(g, 1, n), matrix(std::move(z), n, n)};
}

void surface_case(benchmark::State& state, std::string_view name) {
    fresh_figure(state);
    const auto args = grid(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        if (!call(state, name, args)) return;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}

void BM_Surf(benchmark::State& state) { surface_case(state, "surf"); }
BENCHMARK(BM_Surf)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_Mesh(benchmark::State& state) { surface_case(state, "mesh"); }
BENCHMARK(BM_Mesh)->Arg(2000)->Unit(benchmark::kMillisecond);

// n separate triangles scattered over a 100 x 100 square with small heights; FaceVertexCData holds
// one RGB row per vertex and FaceColor is 'interp'.
void BM_Patch(benchmark::State& state) {
    fresh_figure(state);
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> faces(3 * n), vertices(9 * n), colours(9 * n);
    std::uint64_t seed = 7;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    const std::size_t m = 3 * n;  // vertex rows
    for (std::size_t t = 0; t < n; ++t) {
        const double cx = 100 * next(), cy = 100 * next();
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t v = 3 * t + k;
            faces[k * n + t] = static_cast<double>(v + 1);
            const double a = 2.0943951 * static_cast<double>(k) + 0.3 * next();
            vertices[v] = cx + 0.5 * std::cos(a);
            vertices[m + v] = cy + 0.5 * std::sin(a);
            vertices[2 * m + v] = 0.1 * next();
            for (std::size_t c = 0; c < 3; ++c) colours[c * m + v] = next();
        }
    }
    const std::vector<Value> args{Value::from_str("Faces"),    matrix(std::move(faces), n, 3),
                                  Value::from_str("Vertices"), matrix(std::move(vertices), m, 3),
                                  Value::from_str("FaceVertexCData"), matrix(std::move(colours), m, 3),
                                  Value::from_str("FaceColor"), Value::from_str("interp")};
    for (auto _ : state) {
        if (!call(state, "patch", args)) return;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Patch)->Arg(100'000)->Unit(benchmark::kMillisecond);

// print of surf on the 2000-by-2000 grid at 800 x 600; argument: path (1 GPU, 0 software painter).
void BM_PrintSurface(benchmark::State& state) {
    const bool gpu = state.range(0) == 1;
    marvex_plot::export_::set_gpu_export_unavailable_for_testing(!gpu);
    fresh_figure(state);
    if (!call(state, "surf", grid(2000))) return;
    const auto dir = qv_bench::make_scratch_dir();
    const std::string file = (dir / "surface.png").string();
    const std::vector<Value> args{Value(static_cast<double>(kFigure)), Value::from_str(file), Value::from_str("-dpng")};
    if (!call(state, "print", args)) return;  // the GPU path's first export builds its pipelines
    for (auto _ : state) {
        if (!call(state, "print", args)) break;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    marvex_plot::export_::set_gpu_export_unavailable_for_testing(false);
}
BENCHMARK(BM_PrintSurface)->ArgName("gpu")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
