/*
 * Gives GPU tests a device on lavapipe, exports by the GPU and the software path, measures for
 * comparing their pixels, sample figures and copies of device buffers in host memory. The first
 * call of shared_lavapipe opens the device and installs it as the shared GPU context;
 * narrowed_lavapipe and the read-back overloads without a device argument then work from that
 * context. gpu_export does not make that call itself, so a test that needs lavapipe calls
 * shared_lavapipe beforehand. Images travel as tightly packed rows of four bytes a pixel, and an
 * empty vector stands for a failed GPU export.
 */
#include "gpu_test_support.hpp"

#include "exit_after_tests.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>

#include "marvex/marvex-plot/export/cpu_surface.hpp"

namespace marvex_plot::testing {

// Fills the result step by step and returns early with what it has, so after a failure `device` is
// still default-constructed; shared_lavapipe tests exactly that before it installs anything.
Lavapipe open_lavapipe(bool validation) {
    Lavapipe out;
    auto instance = gpu::Instance::create({validation});
    if (!instance) {
        ADD_FAILURE() << instance.error();
        return out;
    }
    out.instance = *instance;
    auto adapters = out.instance.enumerate_adapters();
    if (!adapters) {
        ADD_FAILURE() << adapters.error();
        return out;
    }
    // The loop runs on after a match, so with several lavapipe adapters the last one listed is
    // taken.
    for (const gpu::Adapter& a : *adapters)
        if (a.info().driver_id == gpu::kDriverIdMesaLlvmpipe) out.adapter = a;
    // A default-constructed adapter has no instance, which serves here as the sign that no adapter
    // matched.
    if (!out.adapter.instance) {
        ADD_FAILURE() << "no lavapipe device (Debian's mesa-vulkan-drivers)";
        return out;
    }
    // 64-bit floats are asked for only if the adapter reports them, so the request does not fail
    // over a feature it lacks.
    gpu::Features features;
    features.shader_f64 = out.adapter.features().shader_f64;
    auto device = out.adapter.request_device(features);
    if (!device) {
        ADD_FAILURE() << device.error();
        return out;
    }
    out.device = device->device;
    out.queue = device->queue;
    return out;
}

// The initialiser runs once a process, so `validation` counts only on the very first call; later
// calls return the same device whatever they pass. A failed opening is kept as well: the failure
// is added to the first calling test only, and later callers get the empty device without a new
// attempt.
gpu::Device& shared_lavapipe(bool validation) {
    // Never destroyed, as the shared context is not: no device is destroyed during exit.
    static Lavapipe& lavapipe = *new Lavapipe([&] {
        testing_support::exit_after_tests();
        Lavapipe l = open_lavapipe(validation);
        export_::SharedGpuContext context;
        context.adapter_info = l.adapter.info();
        context.instance = l.instance;
        context.device = l.device;
        context.queue = l.queue;
        context.adapter = l.adapter;
        context.limits = l.adapter.limits();
        if (l.device) export_::install_shared_gpu_context(context);
        return l;
    }());
    return lavapipe.device;
}

std::vector<std::uint8_t> gpu_export(const plots::Figure& figure, std::uint32_t w, std::uint32_t h, std::string* error) {
    auto renderer = export_::render_figure_native_surface(w, h);
    if (!renderer) {
        if (error) *error = renderer.error();
        return {};
    }
    auto pixels = renderer->render_to_rgba(figure, std::nullopt, std::nullopt);
    if (!pixels) {
        if (error) *error = pixels.error();
        return {};
    }
    // The pixels sit inside the result object, so the move hands over their memory where a plain
    // return would copy the image.
    return std::move(*pixels);
}

// Works on its own copy of the figure, so collecting the render data leaves the caller's figure as
// it was. One view, fitted over the data of all axes together, is used for every entry across the
// full image, which suits figures with a single axes.
std::vector<std::uint8_t> cpu_export(plots::Figure figure, std::uint32_t w, std::uint32_t h, const core::Rgba& background) {
    const auto entries = figure.collect_render_data(plots::ViewportPx{w, h}, std::nullopt, std::nullopt);
    core::Bounds3 box = core::Bounds3::empty();
    for (const auto& [axes, rd] : entries) {
        // Bounds that come with the render data take precedence; the vertices are walked only
        // where there are none.
        if (rd.bounds) {
            core::extend_bounds(box, rd.bounds->min);
            core::extend_bounds(box, rd.bounds->max);
        } else {
            for (const core::Vertex& v : rd.vertices) core::extend_bounds(box, v.position);
        }
    }
    export_::CpuAxesView view;
    view.plot_rect = {0, 0, w, h};
    view.x_range = {box.min[0], box.max[0]};
    view.y_range = {box.min[1], box.max[1]};
    // A limit of axes 0 replaces the fitted range of its own direction only: with x limits alone,
    // y still spans the data box.
    if (const auto& m = figure.axes_metadata[0]; m.x_limits) view.x_range = {float(m.x_limits->first), float(m.x_limits->second)};
    if (const auto& m = figure.axes_metadata[0]; m.y_limits) view.y_range = {float(m.y_limits->first), float(m.y_limits->second)};
    export_::CpuSurface surface = export_::CpuSurface::make(w, h, export_::to_packed_rgba8(background));
    for (const auto& [axes, rd] : entries) export_::draw_render_data(surface, rd, view);
    return surface.pixels;
}

Pixel pixel_at(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    // Widened to size_t before multiplying, so large images do not wrap at 32 bits. With width 97,
    // x = 5 and y = 2 the offset is (2 * 97 + 5) * 4 = 796.
    const std::size_t at = (std::size_t{y} * width + x) * 4;
    // Positions past the end, as in the empty result of a failed export, read as transparent
    // black. An x beyond the width is not noticed while the offset stays inside the image: it
    // reads from a following row.
    if (at + 4 > rgba.size()) return {0, 0, 0, 0};
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

// Compares red, green and blue and ignores alpha; a pixel counts once however many channels are
// off. Pixels that only the longer image has count as different too, so an empty image against one
// of 97 x 61 gives 5917 rather than 0.
std::size_t differing_pixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int tolerance) {
    std::size_t off = 0;
    // Written as i + 3 < size because size() - 3 would wrap around for an empty vector.
    for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        for (int k = 0; k < 3; ++k)
            if (std::abs(int(a[i + k]) - int(b[i + k])) > tolerance) {
                ++off;
                break;
            }
    return off + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) / 4;
}

// The tolerance applies to each channel by itself and includes its ends: with 2, a wanted red of
// 200 accepts 198 to 202.
std::size_t count_color(const std::vector<std::uint8_t>& rgba, Pixel color, int tolerance) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        bool same = true;
        for (int k = 0; k < 3; ++k) same &= std::abs(int(rgba[i + k]) - int(color[k])) <= tolerance;
        n += same;
    }
    return n;
}

Pixel to_pixel(const core::Rgba& c) {
    Pixel p{};
    // Rounds to the nearest step, so 0.95 becomes 242 (from 242.25). Without the clamp a channel
    // of 1.2 would give 306, which wraps to 50 in eight bits.
    for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(std::lround(std::clamp(c[k], 0.0f, 1.0f) * 255.0f));
    return p;
}

namespace {

// Background of the figures below except line3_scatter3_figure, which keeps the figure's default.
constexpr core::Rgba kLight{0.95f, 0.95f, 0.9f, 1.0f};

// One face of four corners, listed around the outline from (x0, y0). Edges are hidden, so no
// outline colour mixes with the fill that tests count.
plots::PatchPlot square(float x0, float y0, float size, const core::Rgba& color) {
    plots::PatchPlot p;
    p.vertices = {{x0, y0, 0}, {x0 + size, y0, 0}, {x0 + size, y0 + size, 0}, {x0, y0 + size, 0}};
    p.faces = {{0, 1, 2, 3}};
    p.face_color = color;
    p.hide_edges = true;
    p.edge_width = 0;
    return p;
}

// The smallest grid, 2 x 2 nodes at one height, with the same explicit colour at each node, so the
// sheet is flat and of one colour.
plots::SurfacePlot sheet(double z, const core::Rgba& c) {
    plots::SurfacePlot s = plots::SurfacePlot::create({0, 1}, {0, 1}, {{z, z}, {z, z}}).value();
    s.with_color_grid({{c, c}, {c, c}});
    return s;
}

}  // namespace

// Needs at least two points, since x is i / (points - 1): a single point would divide zero by
// zero. The last x is exactly 1, where the sine has run to 6 radians, a little short of a full
// period.
plots::Figure sine_line_figure(std::size_t points) {
    std::vector<double> x(points), y(points);
    for (std::size_t i = 0; i < points; ++i) {
        x[i] = static_cast<double>(i) / static_cast<double>(points - 1);
        y[i] = std::sin(x[i] * 6.0);
    }
    plots::Figure f;
    plots::LinePlot l = plots::LinePlot::create(x, y).value();
    l.color = {0.8f, 0.1f, 0.1f, 1.0f};
    f.add_plot(l, 0);
    f.background_color = kLight;
    return f;
}

plots::Figure scatter_figure() {
    plots::Figure f;
    plots::ScatterPlot s;
    s.x_data = {0, 1, 2};
    s.y_data = {0, 2, 1};
    s.face_color = {0.1f, 0.3f, 0.9f, 1.0f};
    s.point_size = 12;
    f.add_plot(s, 0);
    f.background_color = kLight;
    return f;
}

plots::Figure bars_area_figure() {
    plots::Figure f;
    plots::AreaPlot a;
    a.x_data = {0, 1, 2, 3, 4};
    a.y_data = {0.5, 1, 0.8, 1.2, 0.4};
    a.color = {0.2f, 0.7f, 0.3f, 1.0f};
    f.add_plot(a, 0);
    plots::BarChart b = plots::BarChart::create({"a", "b", "c"}, {1, 3, 2}).value();
    b.per_bar_colors = std::vector<core::Rgba>{{1, 0, 0, 1}, {0, 0.6f, 0, 1}, {0, 0, 1, 1}};
    f.add_plot(b, 0);
    f.background_color = kLight;
    return f;
}

plots::Figure pie_patch_figure() {
    plots::Figure f;
    plots::PieChart pie;
    pie.values = {1, 2, 3};
    pie.colors = {{1, 0.5f, 0, 1}, {0.2f, 0.6f, 1, 1}, {0.5f, 0.8f, 0.2f, 1}};
    f.add_plot(pie, 0);
    plots::PatchPlot patch;
    patch.vertices = {{1.5f, -1, 0}, {2.5f, -1, 0}, {2, 0.5f, 0}};
    patch.faces = {{0, 1, 2}};
    patch.face_color = {0.6f, 0.2f, 0.7f, 1};
    f.add_plot(patch, 0);
    f.background_color = kLight;
    return f;
}

plots::Figure subplots_figure() {
    plots::Figure f;
    f.subplot_rows = 2;
    f.subplot_cols = 2;
    // The axes are set up before the loop addresses them by the indices 0 to 3.
    f.ensure_axes(4);
    const core::Rgba colors[4] = {{1, 0, 0, 1}, {0, 0.8f, 0, 1}, {0, 0, 1, 1}, {0.9f, 0.7f, 0, 1}};
    for (std::uint64_t k = 0; k < 4; ++k) {
        f.add_plot(square(0, 0, 1, colors[k]), k);
        f.set_axes_grid(k, false);
    }
    f.background_color = kLight;
    return f;
}

plots::Figure surface_figure() {
    plots::Figure f;
    // Both sheets cover the same unit square in x and y; they differ in height, colour and the
    // order in which they are added.
    f.add_plot(sheet(0, {0, 0, 1, 1}), 0);
    f.add_plot(sheet(1, {1, 0, 0, 1}), 0);
    f.axes_metadata[0].view_azimuth = -60;
    f.axes_metadata[0].view_elevation = 60;
    f.axes_metadata[0].view_revision = 1;
    f.background_color = kLight;
    return f;
}

plots::Figure line3_scatter3_figure() {
    plots::Figure f;
    plots::Line3Plot helix;
    // t runs from 0 to 9.9, about one and a half turns, while z climbs from 0 to 0.99.
    for (int i = 0; i < 100; ++i) {
        const double t = i * 0.1;
        helix.x_data.push_back(std::cos(t));
        helix.y_data.push_back(std::sin(t));
        helix.z_data.push_back(t * 0.1);
    }
    helix.color = {1.0f, 0.9f, 0.2f, 1.0f};
    f.add_plot(helix, 0);
    plots::Scatter3Plot points;
    points.points = {{0, 0, 0.5f}, {1, 1, 0}, {-1, 0, 1}};
    points.colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    points.point_size = 10;
    f.add_plot(points, 0);
    return f;
}

void keep_image(const std::string& name, const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h) {
    // Being set is enough: an empty value also turns the writing on.
    if (!std::getenv("QV_KEEP_IMAGES")) return;
    auto png = export_::encode_rgba_png(w, h, rgba);
    // The temporary stream is flushed and closed at the end of this statement. An image that fails
    // to encode is skipped without failing the test.
    if (png) std::ofstream(name + ".png", std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
}

gpu::DeviceAndQueue narrowed_lavapipe(std::uint64_t range, std::uint64_t align, std::uint32_t groups) {
    // Called for its side effect of installing the shared context. It passes no validation
    // request, so a test that wants one calls shared_lavapipe(true) earlier.
    shared_lavapipe();
    const auto context = export_::shared_gpu_context();
    if (!context) return {};
    gpu::Limits tighter = context->adapter.limits();
    tighter.max_storage_buffer_binding_size = range;
    tighter.min_storage_buffer_offset_alignment = align;
    if (groups) tighter.max_compute_workgroups_per_dimension = groups;
    gpu::Features features;
    features.shader_f64 = context->adapter.features().shader_f64;
    auto made = context->adapter.request_device(features, tighter);
    if (!made) {
        ADD_FAILURE() << made.error();
        return {};
    }
    return *made;
}

std::vector<std::uint8_t> read_back(const gpu::Buffer& source, std::uint64_t size) {
    // The source belongs to the shared device, so the shared context is already installed when its
    // queue is taken here.
    gpu::Queue queue = export_::shared_gpu_context()->queue;
    return read_back(shared_lavapipe(), queue, source, size);
}

std::vector<std::uint8_t> read_back(gpu::Device& device, gpu::Queue& queue, const gpu::Buffer& source, std::uint64_t size) {
    // The source is copied into a buffer the host can map, so it needs CopySrc among its own
    // usages but not MapRead.
    gpu::Buffer staging = device.create_buffer({"read-back", size, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    gpu::CommandEncoder encoder = device.create_command_encoder("read-back");
    encoder.copy_buffer_to_buffer(source, 0, staging, 0, size);
    queue.submit({encoder.finish()});
    auto status = export_::read_buffer_to_host(device, staging);
    EXPECT_TRUE(status) << (status ? "" : status.error());
    const auto bytes = staging.mapped_range(0, size);
    // Copied out before unmap, after which the mapped range must no longer be read.
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    staging.unmap();
    return out;
}

std::vector<core::Vertex> read_vertices(const core::GpuVertexBuffer& packed) {
    gpu::Queue queue = export_::shared_gpu_context()->queue;
    return read_vertices(shared_lavapipe(), queue, packed);
}

std::vector<core::Vertex> read_vertices(gpu::Device& device, gpu::Queue& queue, const core::GpuVertexBuffer& packed) {
    // Taken over byte for byte, which relies on the packed vertices having the memory layout of
    // core::Vertex.
    const auto bytes = read_back(device, queue, core::gpu_buffer_of(packed.buffer), packed.vertex_count * sizeof(core::Vertex));
    std::vector<core::Vertex> out(packed.vertex_count);
    // With no vertices both pointers may be null, which memcpy does not allow even for zero bytes.
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// Reads from the shared device only; buffers of a narrowed device go through the read_back
// overload that takes a device and queue.
std::vector<std::uint32_t> read_words(const gpu::Buffer& buffer, std::size_t count) {
    const auto bytes = read_back(buffer, count * 4);
    std::vector<std::uint32_t> out(count);
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

}  // namespace marvex_plot::testing
