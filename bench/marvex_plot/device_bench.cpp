// The device paths of plot, bar, scatter and area on lavapipe beside their host paths, for the same
// figure: one iteration is the builtin call and the figure's render data at 800 x 600 (the device side
// waits until the GPU is done). Device arrays come from a small provider that exports lavapipe buffers;
// its minimum and maximum reductions scan a host copy, where a real provider reduces on the device. The
// first device iteration of each case (pipeline creation and lavapipe's compilation at first dispatch)
// is timed apart as first_use_ms, and a case whose device path gives way to the host (lavapipe binds at
// most 128 MiB of storage) says so as device_fell_back = 1. run.sh prints them side by side.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-plot/gpu/gpu.hpp"
#include "marvex/marvex-plot/gpu/line_packers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "lavapipe_bench_support.hpp"

namespace {

using namespace marvex_builtins;
namespace gpu = marvex_plot::gpu;

using marvex_bench::kMallocTuned;
using marvex_bench::lavapipe;
using marvex_bench::normal;
using marvex_bench::ramp;
using marvex_bench::sine;

// Device arrays of single-precision lavapipe buffers with a host copy for downloads and reductions.
class BenchProvider final : public AccelProvider {
public:
    BenchProvider() { set_thread_accel_provider(this); }
    ~BenchProvider() { set_thread_accel_provider(nullptr); }

    Value array(const std::vector<double>& values, Shape shape) {
        const std::uint64_t id = next_++;
        const std::vector<float> f(values.begin(), values.end());
        gpu::Buffer b = lavapipe().device.create_buffer_init(
            "bench-array", gpu::as_bytes(std::span<const float>(f)), gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst);
        host_[id] = HostTensor{values, shape};
        buffers_[id] = ExportedBuffer{b.impl, values.size(), ProviderPrecision::F32};
        return Value(GpuTensorHandle{std::move(shape), 0, id});
    }

    qv::Result<HostTensor, AccelError> download(const GpuTensorHandle& h) override {
        auto it = host_.find(h.buffer_id);
        if (it == host_.end()) return qv::fail(AccelError{"unknown buffer"});
        return it->second;
    }
    qv::Status<AccelError> free(const GpuTensorHandle& h) override {
        if (h.buffer_id >= kScratch) host_.erase(h.buffer_id);
        return {};
    }
    std::uint32_t device_id() const override { return 0; }
    DeviceInfo device_info() const override { return {0, "lavapipe", "mesa", std::nullopt, std::nullopt}; }
    ProviderPrecision precision() const override { return ProviderPrecision::F32; }
    qv::Result<double, AccelError> read_scalar(const GpuTensorHandle& h, std::uint64_t i) override {
        return host_.at(h.buffer_id).data.at(i);
    }
    std::optional<ExportedBuffer> export_buffer(const GpuTensorHandle& h) override {
        auto it = buffers_.find(h.buffer_id);
        if (it == buffers_.end()) return std::nullopt;
        return it->second;
    }
    std::shared_ptr<void> export_plot_device() override { return lavapipe().device.impl; }
    DeviceResult reduce_min(const GpuTensorHandle& h) override { return extreme(h, false); }
    DeviceResult reduce_max(const GpuTensorHandle& h) override { return extreme(h, true); }

private:
    static constexpr std::uint64_t kScratch = 1u << 30;
    DeviceResult extreme(const GpuTensorHandle& h, bool largest) {
        const auto& data = host_.at(h.buffer_id).data;
        double v = data.empty() ? NAN : data[0];
        for (double x : data) v = largest ? std::max(v, x) : std::min(v, x);
        const std::uint64_t id = scratch_++;
        host_[id] = HostTensor{{v}, {1, 1}};
        return GpuTensorHandle{{1, 1}, 0, id};
    }
    std::uint64_t next_ = 1, scratch_ = kScratch;
    std::map<std::uint64_t, HostTensor> host_;
    std::map<std::uint64_t, ExportedBuffer> buffers_;
};

Value host_array(std::vector<double> values, Shape shape) { return Value(make_tensor(std::move(values), shape).value()); }

std::vector<double> positive(std::size_t n, unsigned seed) {
    auto v = normal(n, seed);
    for (auto& x : v) x = std::fabs(x) + 0.1;
    return v;
}

// One figure: the call, then the render data of its axes at 800 x 600, device inputs packed on lavapipe
// when `device`. Whether the first element kept its data on the device.
bool draw(std::string_view name, const std::vector<Value>& args, bool device) {
    auto r = marvex_runtime::call_builtin(name, std::span<const Value>(args.data(), args.size()), std::nullopt);
    if (!r) {
        std::fprintf(stderr, "%s failed: %s\n", std::string(name).c_str(), r.error().message.c_str());
        std::abort();
    }
    bool on_device = false;
    {
        auto reg = marvex_runtime::builtins::plotting::plot_registry();
        auto& figure = reg->figures.at(reg->current_figure).figure;
        gpu::DevicePacking packing(lavapipe().device, lavapipe().queue);
        benchmark::DoNotOptimize(figure.collect_render_data(marvex_plot::plots::ViewportPx{800, 600}, std::nullopt,
                                                            std::nullopt, device ? &packing : nullptr));
        std::visit(
            [&](const auto& rec) {
                using R = std::decay_t<decltype(rec)>;
                if constexpr (std::is_same_v<R, marvex_plot::plots::LinePlot>) on_device = rec.gpu_inputs.has_value();
                else if constexpr (requires { rec.gpu_vertices; }) on_device = rec.gpu_vertices.has_value();
            },
            figure.plots.at(0).record);
    }
    if (device) (void)lavapipe().device.poll(true);
    return on_device;
}

void clear() {
    auto r = marvex_runtime::call_builtin("cla", std::span<const Value>(), std::nullopt);
    benchmark::DoNotOptimize(r);
}

struct Case {
    std::string name;
    std::vector<Value> device_args, host_args;
};

// The arguments of each case at size n, device and host arrays of the same values.
Case make_case(BenchProvider& p, const std::string& kind, std::size_t n) {
    if (kind == "plot") {
        const auto x = ramp(n), y = sine(n, 0);
        return {"plot", {p.array(x, {n, 1}), p.array(y, {n, 1})}, {host_array(x, {n, 1}), host_array(y, {n, 1})}};
    }
    if (kind == "bar") {
        const auto y = positive(n, 3);
        return {"bar", {p.array(y, {n, 1})}, {host_array(y, {n, 1})}};
    }
    if (kind == "scatter") {
        const auto x = normal(n, 1), y = normal(n, 2);
        return {"scatter", {p.array(x, {n, 1}), p.array(y, {n, 1})}, {host_array(x, {n, 1}), host_array(y, {n, 1})}};
    }
    // area: 10 series of n points.
    const auto x = ramp(n), y = positive(n * 10, 5);
    return {"area", {p.array(x, {n, 1}), p.array(y, {n, 10})}, {host_array(x, {n, 1}), host_array(y, {n, 10})}};
}

void run_case(benchmark::State& state, const std::string& kind, bool device) {
    if (!lavapipe().device) {
        state.SkipWithError("no lavapipe device");
        return;
    }
    BenchProvider provider;
    const Case c = make_case(provider, kind, static_cast<std::size_t>(state.range(0)));
    const auto& args = device ? c.device_args : c.host_args;
    static std::map<std::string, double> first;
    const std::string key = kind + "/" + std::to_string(state.range(0));
    if (device && !first.count(key)) {
        const auto t0 = std::chrono::steady_clock::now();
        draw(c.name, args, true);
        first[key] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        clear();
    }
    bool on_device = false;
    for (auto _ : state) {
        on_device = draw(c.name, args, device);
        state.PauseTiming();
        clear();
        state.ResumeTiming();
    }
    if (device) {
        state.counters["first_use_ms"] = first[key];
        state.counters["device_fell_back"] = on_device ? 0 : 1;
    }
    state.counters["malloc_trim_mb"] = kMallocTuned ? 256 : 0;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DevicePlot(benchmark::State& s) { run_case(s, "plot", true); }
void BM_HostPlot(benchmark::State& s) { run_case(s, "plot", false); }
void BM_DeviceBar(benchmark::State& s) { run_case(s, "bar", true); }
void BM_HostBar(benchmark::State& s) { run_case(s, "bar", false); }
void BM_DeviceScatter(benchmark::State& s) { run_case(s, "scatter", true); }
void BM_HostScatter(benchmark::State& s) { run_case(s, "scatter", false); }
void BM_DeviceArea(benchmark::State& s) { run_case(s, "area", true); }
void BM_HostArea(benchmark::State& s) { run_case(s, "area", false); }

}  // namespace

// plot also at 400,000 points, whose stroke fits lavapipe's storage range.
BENCHMARK(BM_DevicePlot)->Arg(1'000'000)->Arg(400'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostPlot)->Arg(1'000'000)->Arg(400'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeviceBar)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostBar)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeviceScatter)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostScatter)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeviceArea)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostArea)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
