// Packing in bands: several dispatches, each binding windows of the input and output buffers that fit
// the device's storage range at its offset alignment and covering at most the dispatch limit, so that an
// input or output past one binding still packs on the device, vertex for vertex as one dispatch would.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-plot/core/renderer.hpp"
#include "marvex/marvex-plot/gpu/gpu.hpp"
#include "marvex/marvex-plot/gpu/pack_internal.hpp"

namespace marvex_plot::gpu::pack {

// What one band may bind and dispatch on a device.
struct BandLimits {
    std::uint64_t range = 0;       // bytes of one storage binding
    std::uint64_t align = 1;       // storage binding offsets are multiples of it
    std::uint64_t groups = 0;      // workgroups of one dispatch (one dimension)
    std::uint64_t buffer = 0;      // bytes of one buffer
};
BandLimits band_limits(const Device& device);

// Elements [first, first + count) of an array of `width`-byte elements, bound from the offset at or
// before the first that is a multiple of both the alignment and the width: the binding's offset and size
// in bytes, and `base`, the index of the element at its start.
struct Window {
    std::uint64_t offset = 0, size = 0, base = 0;
};
Window window(std::uint64_t first, std::uint64_t count, std::uint64_t width, std::uint64_t align);
// The most bytes a window of `count` elements can take at any first element.
std::uint64_t window_bytes(std::uint64_t count, std::uint64_t width, std::uint64_t align);

BindGroupEntry window_entry(std::uint32_t binding, const Buffer& buffer, const Window& window);

// The largest n in [1, most] with fits(n), or 0 when fits(1) fails; `fits` shrinks as n grows.
std::uint64_t largest(std::uint64_t most, const std::function<bool(std::uint64_t)>& fits);

// A tile of a grid packed row by row: rows [a0, a0 + rows) by columns [b0, b0 + cols).
struct GridTile {
    std::uint64_t a0 = 0, rows = 0, b0 = 0, cols = 0;
};
// Tiles covering a rows x cols grid, rows outer: bands of whole rows when one row fits, else tiles of a
// few columns; `fits(h, w)` says whether any h x w tile fits. Fails when a single sample does not.
qv::Result<std::vector<GridTile>, std::string> grid_tiles(std::uint64_t rows, std::uint64_t cols,
                                                          const std::function<bool(std::uint64_t, std::uint64_t)>& fits);

// One dispatch: the bind group's entries in binding order and its workgroup count.
struct Band {
    std::vector<BindGroupEntry> entries;
    std::uint32_t groups = 0;
};
// Each band in a compute pass of its own (a pass begins with a barrier, so windows that share bytes
// at their ends are written in turn), all in one submission.
void dispatch_bands(Device& device, Queue& queue, const Pipeline& pipeline, const Labels& labels,
                    const std::vector<Band>& bands);

// An output of `slots` 48-byte vertices that may exceed one binding but not one buffer.
qv::Result<Buffer, std::string> banded_vertex_buffer(Device& device, const std::string& label, std::uint64_t slots,
                                                     bool written_whole);

// Packers whose element i (a segment or a point, one invocation) reads input entries i to
// i + reads - 1 of every input and writes `slots` vertices from slot lead + slots x i, with `lead`
// slots before element 0's that only the first element writes, and a dash pattern of period `period`
// at most. A band of elements [e0, e1) binds every input from entry e0 and the output from slot
// slots x e0, so that the shader sees a whole packing of e1 - e0 elements: band starts keep the
// pattern's phase and the alignment, and `patch` writes the band's counts into its copy of the uniform
// block (and clears what only element 0 writes when first > 0).
struct ElementBands {
    std::uint64_t count = 0;
    std::uint64_t reads = 1;
    std::uint64_t slots = 6;
    std::uint64_t lead = 0;
    std::uint64_t period = 12;
    std::function<void(std::span<std::uint8_t> params, std::uint64_t first, std::uint64_t count)> patch;
};

// Overwrites the 32-bit word at `offset` of a uniform block.
void patch_word(std::span<std::uint8_t> block, std::size_t offset, std::uint32_t value);

// `run_vertex_pack` for such packers: one dispatch of whole buffers when everything fits one binding,
// else bands; fails when not even the smallest band fits.
qv::Result<core::GpuVertexBuffer, std::string> run_element_pack(Device& device, Queue& queue, Shader shader, bool f64,
                                                                std::string_view kind, std::string_view bindings,
                                                                std::vector<Buffer> inputs,
                                                                std::span<const std::uint8_t> params,
                                                                const ElementBands& bands, bool written_whole = false);

}  // namespace marvex_plot::gpu::pack
