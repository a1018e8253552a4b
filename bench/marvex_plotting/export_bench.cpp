// The line builtins and print called by name as a user would: plot of 1e7 points, errorbar of 1e5
// points, and print at 150 and 300 dpi of a 1e6-point line figure and of a 2-by-2 subplot figure, on the
// GPU path (lavapipe) and on the software painter. run.sh sets matplotlib's plot, errorbar and Agg savefig
// of the same data and pixel sizes beside them. BM_PrintFigure prints the figures of run_print.sh: the
// line, surf(peaks(1000)) and imagesc(rand(4000, 3000)); BM_GpuFixedCost what the GPU path costs before
// any data.
// Counters of the print cases: the process's peak resident size (run.sh runs each print case in a
// process of its own for it) and the PNG's size.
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
#include "marvex/marvex-plot/export/native_surface.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

namespace plotting = marvex_runtime::builtins::plotting;
using marvex_builtins::Value;

constexpr plotting::FigureHandle kFigure = 901;

// lavapipe's worker threads free and take back megabytes of scratch memory every frame; glibc's
// trimming would hand it to the system and fault it in again each time.
const bool kMallocTuned = [] {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();

Value row(std::vector<double> data) {
    const auto n = static_cast<std::uint64_t>(data.size());
    return Value(marvex_builtins::make_tensor_2d(std::move(data), 1, n).value());
}

// x = 0..n-1 scaled to [0, 1) and y = sin(40 x) (+ phase).
std::vector<Value> sine_xy(std::size_t n, double phase = 0) {
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<double>(i) / static_cast<double>(n);
        y[i] = std::sin(x[i] * 40.0 + phase);
    }
    return {row(std::move(x)), row(std::move(y))};
}

Value text(const char* s) { return Value::from_str(s); }

bool call(benchmark::State& state, std::string_view name, const std::vector<Value>& args) {
    auto r = marvex_runtime::call_builtin(name, args, 1);
    if (!r) state.SkipWithError(r.error().message.c_str());
    return static_cast<bool>(r);
}

// The case of BM_PrintFigure whose figure kFigure holds, -1 for none.
std::int64_t g_printed_case = -1;

// An empty figure kFigure, current, with one axes.
void fresh_figure(benchmark::State& state) {
    g_printed_case = -1;
    {
        auto reg = plotting::plot_registry();
        reg->figures.erase(kFigure);
        reg->handles.remove_figure(kFigure);
    }
    call(state, "figure", {Value(static_cast<double>(kFigure))});
}

void BM_Plot(benchmark::State& state) {
    fresh_figure(state);
    const auto xy = sine_xy(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        if (!call(state, "plot", xy)) return;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Plot)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

void BM_Errorbar(benchmark::State& state) {
    fresh_figure(state);
    const auto n = static_cast<std::size_t>(state.range(0));
    auto args = sine_xy(n);
    args.push_back(row(std::vector<double>(n, 0.1)));
    for (auto _ : state) {
        if (!call(state, "errorbar", args)) return;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Errorbar)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Figure kind 0: one line of 1e6 points. Kind 1: subplot(2, 2, k), each with a 1e4-point line and a
// title.
bool build_print_figure(benchmark::State& state, std::int64_t kind) {
    fresh_figure(state);
    if (kind == 0) return call(state, "plot", sine_xy(1'000'000));
    static const char* const kTitles[] = {"one", "two", "three", "four"};
    for (int k = 0; k < 4; ++k) {
        if (!call(state, "subplot", {Value(2.0), Value(2.0), Value(k + 1.0)})) return false;
        if (!call(state, "plot", sine_xy(10'000, k))) return false;
        if (!call(state, "title", {text(kTitles[k])})) return false;
    }
    return true;
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Prints the figure again and again with the arguments after a first print (the GPU path's first export
// builds its pipelines); counts the PNG's size and the process's peak resident size.
void print_repeatedly(benchmark::State& state, const std::string& dpi) {
    const auto dir = qv_bench::make_scratch_dir();
    const std::string file = (dir / "figure.png").string();
    const std::vector<Value> args{Value(static_cast<double>(kFigure)), text(file.c_str()), text("-dpng"),
                                  Value::from_str(dpi)};
    if (call(state, "print", args)) {
        for (auto _ : state) {
            if (!call(state, "print", args)) break;
        }
    }
    std::error_code ec;
    state.counters["png_bytes"] = static_cast<double>(std::filesystem::file_size(file, ec));
    std::filesystem::remove_all(dir, ec);
    state.counters["peak_rss_mb"] = peak_rss_mb();
    state.counters["malloc_trim_mb"] = kMallocTuned ? 256 : 0;
    marvex_plot::export_::set_gpu_export_unavailable_for_testing(false);
}

// Arguments: figure kind, dpi, path (1 GPU, 0 software painter).
void BM_Print(benchmark::State& state) {
    marvex_plot::export_::set_gpu_export_unavailable_for_testing(state.range(2) != 1);
    if (!build_print_figure(state, state.range(0))) return;
    print_repeatedly(state, "-r" + std::to_string(state.range(1)));
}
BENCHMARK(BM_Print)
    ->ArgNames({"kind", "dpi", "gpu"})
    ->ArgsProduct({{0, 1}, {150, 300}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// The figures of run_print.sh. Case 0: plot(x, sin(40 x)) of 1e6 points at 150 dpi; 1: surf(peaks(1000))
// and 2: imagesc(rand(4000, 3000)), at 800 x 600.
bool build_printed_case(benchmark::State& state, std::int64_t kind) {
    if (kind == 0) return build_print_figure(state, 0);
    fresh_figure(state);
    const std::vector<Value> size = kind == 1 ? std::vector<Value>{Value(1000.0)}
                                              : std::vector<Value>{Value(4000.0), Value(3000.0)};
    auto data = marvex_runtime::call_builtin(kind == 1 ? "peaks" : "rand", size, 1);
    if (!data) {
        state.SkipWithError(data.error().message.c_str());
        return false;
    }
    return call(state, kind == 1 ? "surf" : "imagesc", {std::move(*data)});
}

// Arguments: case, path (1 GPU, 0 software painter).
void BM_PrintFigure(benchmark::State& state) {
    marvex_plot::export_::set_gpu_export_unavailable_for_testing(state.range(1) != 1);
    // The figure is built once per process and printed again by every later run of the case, as the
    // matplotlib side builds its figure once: a rebuild would make a second copy of the data while the
    // allocator still holds the first one's freed memory, and the process's peak would count both.
    if (g_printed_case != state.range(0)) {
        if (!build_printed_case(state, state.range(0))) return;
        g_printed_case = state.range(0);
    }
    print_repeatedly(state, state.range(0) == 0 ? "-r150" : "-r0");
}
BENCHMARK(BM_PrintFigure)
    ->ArgNames({"case", "gpu"})
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// The GPU path's own cost, each stage in a process of its own (run_print.sh): 0 the device alone (the
// driver and its compiler loaded), 1 a first print of a two-point line at 80 x 60 (the driver compiles
// its pipelines at their first draw), 2 the same at 800 x 600 (the frame's attachments). Counters: the
// process's peak resident size before the stage and after it.
void BM_GpuFixedCost(benchmark::State& state) {
    marvex_plot::export_::set_gpu_export_unavailable_for_testing(false);
    fresh_figure(state);
    if (!call(state, "plot", sine_xy(2))) return;
    const double before = peak_rss_mb();
    const auto dir = qv_bench::make_scratch_dir();
    const std::string file = (dir / "figure.png").string();
    for (auto _ : state) {
        if (state.range(0) == 0) {
            auto context = marvex_plot::export_::headless_gpu_context();
            if (!context) state.SkipWithError(context.error().c_str());
        } else if (!call(state, "print", {Value(static_cast<double>(kFigure)), text(file.c_str()), text("-dpng"),
                                          text(state.range(0) == 1 ? "-r15" : "-r150")})) {
            break;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    state.counters["rss_before_mb"] = before;
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_GpuFixedCost)->ArgName("stage")->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
