// Compute packing of surfaces and truecolour images: one 48-byte vertex per grid sample or pixel, in the
// order of the host surface's vertices (Y, or the column index, fastest), so that the record's triangle
// and edge indices draw either.
#pragma once

#include <cstdint>
#include <vector>

#include "marvex/marvex-plot/gpu/packers.hpp"

namespace marvex_plot::gpu {

// A height grid sampled every x_stride-th X and y_stride-th Y position: lod_x_len x lod_y_len vertices
// coloured from the table by height within [min_z, max_z] (a non-finite height sits at min_z).
struct SurfacePackInput {
    Buffer x, y, z;
    std::uint32_t x_len = 0, y_len = 0;
    std::uint32_t x_stride = 1, y_stride = 1;
    std::uint32_t lod_x_len = 0, lod_y_len = 0;
    std::vector<core::Rgba> color_table;
    float min_z = 0.0f, max_z = 1.0f;
    float alpha = 1.0f;
    bool flatten = false;
    // Z(i, j) column-major with one row per X value (images) rather than one row per Y value.
    bool z_rows_along_x = false;
};
PackResult pack_surface_vertices_gpu(Device& device, Queue& queue, const SurfacePackInput& input, bool f64);

// The image packer's uniform block.
struct ImagePackParams {
    std::uint32_t rows = 0, cols = 0, channels = 3, pad = 0;
};
// rows x cols flat vertices of a column-major rows x cols x channels (3 or 4) image at (x[row], y[col], 0).
PackResult pack_image_vertices_gpu(Device& device, Queue& queue, const Buffer& x, const Buffer& y,
                                   const Buffer& pixels, const ImagePackParams& params, bool f64);

}  // namespace marvex_plot::gpu
