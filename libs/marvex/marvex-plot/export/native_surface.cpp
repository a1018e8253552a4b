/*
 * Supplies GPU devices for off-screen rendering and waits for buffers to become readable by the
 * host. Two process-wide contexts sit behind one mutex: a shared one that a caller installs, and a
 * headless one created on first demand. Building a renderer prefers the shared context and falls
 * back to the headless one, and works on copies of the handles after the lock is released.
 * Failures come back as error strings.
 */
#include "marvex/marvex-plot/export/native_surface.hpp"

#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>

#include "marvex/marvex-plot/core/plot_log.hpp"

namespace marvex_plot::export_ {

namespace {

constexpr std::string_view kTarget = "marvex_plot::export::native_surface";
constexpr const char* kNoAdapter = "Failed to find suitable GPU adapter";

// Guards both contexts below. It is not recursive, so a function that holds it must not call
// another one here that locks it.
std::mutex g_context_mutex;
// The two contexts live as long as the process and are never destroyed: at exit the Vulkan driver
// may already have torn down its own threads and state (Mesa does so from an exit handler), and a
// device destroyed after that corrupts the heap.
std::optional<SharedGpuContext>& g_shared = *new std::optional<SharedGpuContext>;
std::optional<HeadlessGpuContext>& g_headless = *new std::optional<HeadlessGpuContext>;

}  // namespace

std::optional<SharedGpuContext> shared_gpu_context() {
    std::lock_guard lock(g_context_mutex);
    return g_shared;
}

bool install_shared_gpu_context(SharedGpuContext context) {
    std::lock_guard lock(g_context_mutex);
    if (g_shared) return false;
    g_shared = std::move(context);
    return true;
}

// Takes no lock and stores nothing, which lets headless_gpu_context call it while holding the
// mutex. Exceptions from the GPU calls are turned into error results, so callers have one failure
// path.
qv::Result<HeadlessGpuContext, std::string> create_headless_gpu_context() {
    try {
        auto instance = gpu::Instance::create({});
        if (!instance) return qv::fail(std::string(kNoAdapter));
        auto adapters = instance->enumerate_adapters();
        if (!adapters) return qv::fail(std::string(kNoAdapter));
        auto adapter = gpu::choose_adapter(*adapters);
        if (!adapter) return qv::fail(std::string(kNoAdapter));
        auto device = adapter->request_device();
        if (!device) return qv::fail("Failed to create device: " + device.error());
        return HeadlessGpuContext{std::move(*instance), std::move(*adapter), device->device, device->queue};
    } catch (const std::exception& e) {
        return qv::fail("Headless GPU context creation panicked: " + std::string(e.what()));
    } catch (...) {
        return qv::fail(std::string("Headless GPU context creation panicked: unknown panic payload"));
    }
}

qv::Result<HeadlessGpuContext, std::string> headless_gpu_context() {
    // The lock is held through creation, so concurrent first callers wait and share one context
    // instead of each making a device.
    std::lock_guard lock(g_context_mutex);
    if (!g_headless) {
        auto made = create_headless_gpu_context();
        // A failure is not remembered: the context stays empty and the next call tries again.
        if (!made) return qv::fail(std::move(made).error());
        g_headless = std::move(*made);
    }
    return *g_headless;
}

qv::Result<core::PlotRenderer, std::string> render_figure_native_surface(std::uint32_t width, std::uint32_t height) {
    gpu::Device device;
    gpu::Queue queue;
    bool dedicated = false;
    if (auto shared = shared_gpu_context()) {
        detail::log_debug(kTarget, "marvex-plot: native_surface.headless_context.branch_shared_context width={} height={}",
                       width, height);
        device = shared->device;
        queue = shared->queue;
    } else {
        detail::log_debug(kTarget, "marvex-plot: native_surface.headless_context.branch_dedicated_context width={} height={}",
                       width, height);
        auto context = headless_gpu_context();
        if (!context) return qv::fail(std::move(context).error());
        device = context->device;
        queue = context->queue;
        dedicated = true;
    }
    // Errors raised while the renderer is created are collected here, since create returns a
    // renderer and not a result. The scope must be popped before the renderer is handed out.
    gpu::ErrorScope scope(device);
    core::PlotRenderer renderer = core::PlotRenderer::create(device, queue, gpu::TextureFormat::Rgba8Unorm, width, height);
    if (auto error = scope.pop()) return qv::fail("GPU renderer creation failed: " + *error);
    if (dedicated)
        detail::log_debug(kTarget, "marvex-plot: native_surface.headless_context.ready width={} height={}", width, height);
    return renderer;
}

void release_kept_device_memory() {
    std::lock_guard lock(g_context_mutex);
    if (g_shared) g_shared->device.release_kept_memory();
    if (g_headless) g_headless->device.release_kept_memory();
}

qv::Status<std::string> read_buffer_to_host(gpu::Device& device, gpu::Buffer& buffer, std::uint64_t offset,
                                            std::optional<std::uint64_t> size) {
    // Three states: empty until the callback runs, then true or false. The callback holds its own
    // reference, so it can still write here if it runs after this function has returned early on a
    // poll error.
    auto outcome = std::make_shared<std::optional<bool>>();
    buffer.map_async(offset, size, [outcome](bool ok) { *outcome = ok; });
    auto polled = device.poll(true);
    if (!polled) return qv::fail(std::move(polled).error());
    if (!*outcome) return qv::fail(std::string("map failed"));
    if (!**outcome) return qv::fail(std::string("map error"));
    // The buffer is left mapped on success; the caller reads the range and then unmaps it.
    return qv::Ok{};
}

}  // namespace marvex_plot::export_
