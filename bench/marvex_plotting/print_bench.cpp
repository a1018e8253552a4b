// print of the three figures a learner prints most, called by name as a user would: a 1e6-point line
// at 150 dpi, surf(peaks(1000)) at 800 x 600 and imagesc(rand(4000, 3000)) at 800 x 600, on the GPU path
// (lavapipe, which print takes whenever a device exists) and on the software painter. run_print.sh runs
// each case in a process of its own beside matplotlib's Agg savefig of the same figure, for the time of
// one print and the process's peak resident size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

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

constexpr plotting::FigureHandle kFigure = 903;

// lavapipe's worker threads free and take back megabytes of scratch memory every frame (see the
// export benchmark).
const bool kMallocTuned = [] {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();

std::optional<Value> call(benchmark::State& state, std::string_view name, const std::vector<Value>& args) {
    auto r = marvex_runtime::call_builtin(name, args, 1);
    if (!r) {
        state.SkipWithError(r.error().message.c_str());
        return std::nullopt;
    }
    return std::move(*r);
}

Value row(std::vector<double> data) {
    const auto n = static_cast<std::uint64_t>(data.size());
    return Value(marvex_builtins::make_tensor_2d(std::move(data), 1, n).value());
}

// Case 0: plot(x, sin(40 x)) of 1e6 points; 1: surf(peaks(1000)); 2: imagesc(rand(4000, 3000)).
bool build_figure(benchmark::State& state, std::int64_t kind) {
    {
        auto reg = plotting::plot_registry();
        reg->figures.erase(kFigure);
        reg->handles.remove_figure(kFigure);
    }
    if (!call(state, "figure", {Value(static_cast<double>(kFigure))})) return false;
    if (kind == 0) {
        std::vector<double> x(1'000'000), y(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = static_cast<double>(i) / static_cast<double>(x.size());
            y[i] = std::sin(x[i] * 40.0);
        }
        return call(state, "plot", {row(std::move(x)), row(std::move(y))}).has_value();
    }
    if (kind == 1) {
        auto z = call(state, "peaks", {Value(1000.0)});
        return z && call(state, "surf", {std::move(*z)});
    }
    auto c = call(state, "rand", {Value(4000.0), Value(3000.0)});
    return c && call(state, "imagesc", {std::move(*c)});
}

void BM_PrintFigure(benchmark::State& state) {
    const bool gpu = state.range(1) == 1;
    marvex_plot::export_::set_gpu_export_unavailable_for_testing(!gpu);
    if (!build_figure(state, state.range(0))) return;
    const auto dir = qv_bench::make_scratch_dir();
    const std::string file = (dir / "figure.png").string();
    const std::string dpi = state.range(0) == 0 ? "-r150" : "-r0";
    const std::vector<Value> args{Value(static_cast<double>(kFigure)), Value::from_str(file), Value::from_str("-dpng"),
                                  Value::from_str(dpi)};
    if (!call(state, "print", args)) return;  // the GPU path's first export builds its pipelines
    for (auto _ : state) {
        if (!call(state, "print", args)) break;
    }
    std::error_code ec;
    state.counters["png_bytes"] = static_cast<double>(std::filesystem::file_size(file, ec));
    std::filesystem::remove_all(dir, ec);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["malloc_trim_mb"] = kMallocTuned ? 256 : 0;
    marvex_plot::export_::set_gpu_export_unavailable_for_testing(false);
}
BENCHMARK(BM_PrintFigure)
    ->ArgNames({"case", "gpu"})
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
