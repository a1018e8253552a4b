/*
 * Drives the plotting code on a lavapipe device and brings packed vertices back to the host, so
 * that a device call and a host call can be compared. Two devices are made on first use and kept
 * for the process. An export function puts one of them in the provider and records it in
 * `exported`. Arrays are then created on the provider's device, while packing and read-back go
 * through `exported`, so a test exports first and keeps to that device. When nothing was exported,
 * these paths use the plain lavapipe device.
 */
#include "marvex/marvex-runtime/builtins/plotting/ops/device_plot_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "common/logging/log.hpp"
#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/export/native_surface.hpp"
#include "marvex/marvex-plot/gpu/gpu.hpp"
#include "marvex/marvex-plot/gpu/line_packers.hpp"
#include "marvex/marvex-plot/tests/exit_after_tests.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {

namespace {

using marvex_plot::gpu::BufferUsage;

// The adapter is kept beside its device because narrowed() requests a second device from it.
struct Lavapipe {
    marvex_plot::gpu::Adapter adapter;
    marvex_plot::gpu::DeviceAndQueue device;
};

// Carries over 64-bit shader support only where the adapter reports it, since asking for a feature
// the adapter lacks makes the device request fail.
marvex_plot::gpu::Features features_of(const marvex_plot::gpu::Adapter& adapter) {
    marvex_plot::gpu::Features features;
    features.shader_f64 = adapter.features().shader_f64;
    return features;
}

Lavapipe& lavapipe() {
    // Never destroyed: no device is destroyed during exit, after the driver's own exit handlers.
    static Lavapipe& device = *new Lavapipe([] {
        marvex_plot::testing_support::exit_after_tests();
        Lavapipe out;
        auto instance = marvex_plot::gpu::Instance::create({});
        // A failure here or below returns a Lavapipe without a device. The export functions assert
        // on that, so the failure shows up in the test.
        if (!instance) return out;
        auto adapters = instance->enumerate_adapters();
        if (!adapters) return out;
        for (const auto& a : *adapters) {
            if (a.info().driver_id != marvex_plot::gpu::kDriverIdMesaLlvmpipe) continue;
            // The loop does not stop at a match, so the last adapter that grants a device wins. A
            // refused request leaves an earlier success in place.
            if (auto d = a.request_device(features_of(a))) out = {a, *d};
        }
        return out;
    }());
    return device;
}

marvex_plot::gpu::DeviceAndQueue& narrowed() {
    static marvex_plot::gpu::DeviceAndQueue device = [] {
        const marvex_plot::gpu::Adapter& a = lavapipe().adapter;
        // Without the first device there is no adapter to ask, so an empty value is returned and
        // kept for the process.
        if (!lavapipe().device.device) return marvex_plot::gpu::DeviceAndQueue{};
        // Starting from the adapter's own limits keeps the rest at what it supports; three are
        // then replaced. At 8192 bytes a binding, 3000 doubles (24000 bytes) need at least three
        // ranges.
        marvex_plot::gpu::Limits tighter = a.limits();
        tighter.max_storage_buffer_binding_size = kNarrowStorageRange;
        tighter.min_storage_buffer_offset_alignment = 256;
        tighter.max_compute_workgroups_per_dimension = 4;
        auto d = a.request_device(features_of(a), tighter);
        return d ? *d : marvex_plot::gpu::DeviceAndQueue{};
    }();
    return device;
}

// The device exported last, which reads packed vertices back.
marvex_plot::gpu::DeviceAndQueue* exported = nullptr;

}  // namespace

void export_lavapipe(ThreadFakeProvider& provider) {
    // On failure ASSERT_TRUE returns from this function only, with `exported` and the provider
    // left as they were. The calling test goes on unless it checks for fatal failures.
    ASSERT_TRUE(lavapipe().device.device) << "no lavapipe device (Debian's mesa-vulkan-drivers)";
    exported = &lavapipe().device;
    provider.plot_device = exported->device.impl;
}

void export_narrowed_lavapipe(ThreadFakeProvider& provider) {
    ASSERT_TRUE(narrowed().device) << "no lavapipe device (Debian's mesa-vulkan-drivers)";
    exported = &narrowed();
    provider.plot_device = exported->device.impl;
}

// Stores the values twice under one id: as an exported buffer for the packers and as a host tensor
// for download. The count in the exported entry is in elements, not bytes.
GpuTensorHandle device_array(ThreadFakeProvider& provider, std::uint64_t id, const std::vector<double>& values,
                             Shape shape, bool f64) {
    marvex_plot::gpu::Device device = lavapipe().device.device;
    // The cast is unchecked and relies on plot_device holding the device owner that the export
    // functions put there.
    if (provider.plot_device)
        device.impl = std::static_pointer_cast<marvex_plot::gpu::DeviceOwner>(provider.plot_device);
    constexpr std::uint32_t usage = BufferUsage::Storage | BufferUsage::CopyDst | BufferUsage::CopySrc;
    marvex_plot::gpu::Buffer buffer;
    if (f64) {
        buffer = device.create_buffer_init("test-array", marvex_plot::gpu::as_bytes(std::span<const double>(values)), usage);
    } else {
        // The device copy is rounded to float here while the host copy below stays double, so 0.1
        // differs slightly between the two.
        const std::vector<float> f(values.begin(), values.end());
        buffer = device.create_buffer_init("test-array", marvex_plot::gpu::as_bytes(std::span<const float>(f)), usage);
    }
    provider.exported[provider.buffer_id(id)] = ExportedBuffer{buffer.impl, values.size(), f64 ? ProviderPrecision::F64 : ProviderPrecision::F32};
    return provider.upload(id, HostTensor{values, shape}, shape);
}

// Copies the vertices into a mappable staging buffer, submits the copy, maps the buffer and copies
// the bytes out. The packed buffer must belong to the device chosen here, because a command
// encoder cannot copy buffers of another device.
std::vector<marvex_plot::core::Vertex> packed_vertices(const marvex_plot::core::GpuVertexBuffer& packed) {
    auto& ctx = exported ? *exported : lavapipe().device;
    const std::uint64_t size = packed.vertex_count * sizeof(marvex_plot::core::Vertex);
    marvex_plot::gpu::Buffer staging = ctx.device.create_buffer({"read-back", size, BufferUsage::MapRead | BufferUsage::CopyDst});
    auto encoder = ctx.device.create_command_encoder("read-back");
    encoder.copy_buffer_to_buffer(marvex_plot::core::gpu_buffer_of(packed.buffer), 0, staging, 0, size);
    ctx.queue.submit({encoder.finish()});
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns void.
    EXPECT_TRUE(marvex_plot::export_::read_buffer_to_host(ctx.device, staging));
    std::vector<marvex_plot::core::Vertex> out(packed.vertex_count);
    const auto bytes = staging.mapped_range(0, size);
    // When the mapped range has another size, the result keeps its length but holds default
    // vertices, so a comparison fails instead of reading out of bounds.
    if (bytes.size() == size && size > 0) std::memcpy(out.data(), bytes.data(), size);
    staging.unmap();
    return out;
}

std::vector<marvex_plot::core::RenderData> render_data_at(std::uint32_t figure, std::uint32_t w, std::uint32_t h,
                                                          bool pack) {
    marvex_plot::plots::Figure fig = figure_copy(figure);
    auto& ctx = exported ? *exported : lavapipe().device;
    marvex_plot::gpu::DevicePacking packing(ctx.device, ctx.queue);
    std::vector<marvex_plot::core::RenderData> out;
    // A null packing pointer selects the host path. The axes index of each entry is dropped, and
    // the entries keep the order in which they were collected.
    for (auto& [axes, rd] : fig.collect_render_data(marvex_plot::plots::ViewportPx{w, h}, std::nullopt, std::nullopt,
                                                    pack ? &packing : nullptr))
        out.push_back(std::move(rd));
    return out;
}

// Both calls must draw into figure 1, whose number is fixed here. The device figure and its render
// data are taken before cla removes the plot, and the last cla leaves the axes empty for another
// comparison in the same test.
void device_and_host(std::string_view name, const std::vector<Value>& device_args,
                     const std::vector<Value>& host_args, const DeviceHostCheck& check) {
    ASSERT_TRUE(call(name, device_args)) << name;
    const auto device_figure = figure_copy(1);
    const auto device = render_data_at(1, 200, 100, true);
    ASSERT_TRUE(call("cla", {}));
    ASSERT_TRUE(call(name, host_args)) << name;
    check(device_figure, device, render_data_at(1, 200, 100, false));
    ASSERT_TRUE(call("cla", {}));
}

// Matches a whole line of the call log, unlike LogCapture::has, which accepts part of a line.
bool provider_called(const ThreadFakeProvider& provider, std::string_view line) {
    return std::find(provider.calls.begin(), provider.calls.end(), line) != provider.calls.end();
}

// Device vertices take precedence over host ones. Indexed host vertices are expanded in draw
// order: vertices a, b, c with indices 0, 2, 1 give a, c, b.
std::vector<marvex_plot::core::Vertex> drawn_vertices(const marvex_plot::core::RenderData& rd) {
    if (rd.gpu_vertices) return packed_vertices(*rd.gpu_vertices);
    if (!rd.indices) return rd.vertices;
    std::vector<marvex_plot::core::Vertex> out;
    for (std::uint32_t k : *rd.indices) out.push_back(rd.vertices[k]);
    return out;
}

void expect_same_vertices(const std::vector<marvex_plot::core::Vertex>& got,
                          const std::vector<marvex_plot::core::Vertex>& want, std::string_view what) {
    // The sizes must agree first, since the loop indexes both lists by the length of `got`.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!(got[i] == want[i])) {
            // The test above compares whole vertices but the message prints x and y only, so two
            // printed points can look alike.
            ADD_FAILURE() << what << " vertex " << i << ": (" << got[i].position[0] << ", " << got[i].position[1]
                          << ") != (" << want[i].position[0] << ", " << want[i].position[1] << ")";
            return;
        }
}

LogCapture::LogCapture() {
    qv::log::set_min_level(qv::log::Level::trace);
    // The listener holds `this`, so the object must stay where it is until the destructor removes
    // the listener.
    id_ = qv::log::add_listener([this](qv::log::Level, std::string_view target, std::string_view message) {
        lines.push_back(std::string(target) + " | " + std::string(message));
    });
}

LogCapture::~LogCapture() {
    qv::log::remove_listener(id_);
    // The level becomes info whatever it was before the capture began.
    qv::log::set_min_level(qv::log::Level::info);
}

bool LogCapture::has(std::string_view text) const {
    // The search covers the joined line, so the text may span the target and the message,
    // separator included.
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace marvex_runtime::testing::plot_ops
