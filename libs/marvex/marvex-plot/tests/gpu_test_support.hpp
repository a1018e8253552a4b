// Helpers of the GPU tests: a device on Mesa's lavapipe, exports through the off-screen path and the
// software path, and image comparisons.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/export/native_surface.hpp"
#include "marvex/marvex-plot/gpu/gpu.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_plot::testing {

using Pixel = std::array<std::uint8_t, 4>;

// An instance (validated on request) and a device on lavapipe, chosen by its driver identifier so that a
// machine with a real GPU draws the same pixels. Fails the calling test when lavapipe is missing.
struct Lavapipe {
    gpu::Instance instance;
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
};
Lavapipe open_lavapipe(bool validation);

// Installs a lavapipe context as the process's shared GPU context (once) and returns its device.
gpu::Device& shared_lavapipe(bool validation = false);

// Another device on the shared context's adapter that keeps to the adapter's limits narrowed to a
// storage range, an offset alignment and a number of workgroups a dispatch (0: the adapter's), 64-bit
// floats enabled.
gpu::DeviceAndQueue narrowed_lavapipe(std::uint64_t range, std::uint64_t align, std::uint32_t groups = 0);

// The figure exported off-screen at w x h (render_figure_native_surface, then render_to_rgba); the
// error text in `error` and no pixels on failure.
std::vector<std::uint8_t> gpu_export(const plots::Figure& figure, std::uint32_t w, std::uint32_t h,
                                     std::string* error = nullptr);

// The software path over the whole image, with the view of the GPU path's fitted 2-D camera: the data
// box of the render data, x and y limits applied.
std::vector<std::uint8_t> cpu_export(plots::Figure figure, std::uint32_t w, std::uint32_t h, const core::Rgba& background);

Pixel pixel_at(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y);
// Pixels whose channels differ by more than `tolerance` somewhere.
std::size_t differing_pixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int tolerance);
// Pixels of exactly this colour (alpha ignored).
std::size_t count_color(const std::vector<std::uint8_t>& rgba, Pixel color, int tolerance = 0);
// A colour as the 8-bit pixel the targets store.
Pixel to_pixel(const core::Rgba& color);

// Figures of the GPU tests, each on a light background unless said otherwise.
plots::Figure sine_line_figure(std::size_t points = 200);   // one red sine, x 0..1
plots::Figure scatter_figure();                              // circles of 12 pixels at three points
plots::Figure bars_area_figure();                            // three bars over an area
plots::Figure pie_patch_figure();                            // a pie and a triangle patch
plots::Figure subplots_figure();                             // 2 x 2 axes, one coloured square each, grids off
plots::Figure surface_figure();                              // a red sheet at z = 1 over a blue one at z = 0
plots::Figure line3_scatter3_figure();                       // a helix and 3-D points, 3-D guides on

// Writes a PNG next to the test's working folder when QV_KEEP_IMAGES is set, for looking at failures.
void keep_image(const std::string& name, const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h);

// Bytes, vertices and 32-bit words of device buffers once the GPU is done with them (through a copy).
std::vector<std::uint8_t> read_back(const gpu::Buffer& source, std::uint64_t size);
std::vector<core::Vertex> read_vertices(const core::GpuVertexBuffer& packed);
// The same on another device.
std::vector<std::uint8_t> read_back(gpu::Device& device, gpu::Queue& queue, const gpu::Buffer& source, std::uint64_t size);
std::vector<core::Vertex> read_vertices(gpu::Device& device, gpu::Queue& queue, const core::GpuVertexBuffer& packed);
std::vector<std::uint32_t> read_words(const gpu::Buffer& buffer, std::size_t count);

}  // namespace marvex_plot::testing
