/*
 * Checks and stores the grid of a surface and keeps its cached state in step with its settings.
 * create() is the checked way to a record with host data; the with_ setters then change one
 * setting each and end in changed(), which marks the record dirty and drops GPU vertices that can
 * be rebuilt. bounds() answers from the cache, from the GPU box or from a scan of the data, in
 * that order.
 */
#include "marvex/marvex-plot/plots/surface.hpp"

#include <cmath>

namespace marvex_plot::plots {

qv::Result<SurfacePlot, std::string> SurfacePlot::create(std::vector<double> x, std::vector<double> y,
                                                         std::vector<std::vector<double>> z) {
    // The outer list runs along x and each row along y: 3 x values and 2 y values need 3 rows of
    // 2. Empty x and z pass the check.
    if (z.size() != x.size())
        return qv::fail("Z data rows (" + std::to_string(z.size()) + ") must match X data length (" +
                        std::to_string(x.size()) + ")");
    for (std::size_t i = 0; i < z.size(); ++i)
        if (z[i].size() != y.size())
            return qv::fail("Z data row " + std::to_string(i) + " length (" + std::to_string(z[i].size()) +
                            ") must match Y data length (" + std::to_string(y.size()) + ")");
    SurfacePlot s;
    // Lengths are read before the moves below, which leave the source vectors unspecified.
    s.x_len = x.size();
    s.y_len = y.size();
    s.x_data = std::move(x);
    s.y_data = std::move(y);
    s.z_data = std::move(z);
    return s;
}

SurfacePlot& SurfacePlot::changed() {
    dirty = true;
    invalidate_gpu_cache();
    return *this;
}

SurfacePlot& SurfacePlot::with_shading(std::uint8_t code) {
    shading = code;
    return changed();
}

SurfacePlot& SurfacePlot::with_flatten_z() {
    flatten_z = true;
    return changed();
}

SurfacePlot& SurfacePlot::with_wireframe() {
    wireframe = true;
    return changed();
}

SurfacePlot& SurfacePlot::with_color_grid(std::vector<std::vector<Rgba>> grid) {
    color_grid = std::move(grid);
    return changed();
}

SurfacePlot& SurfacePlot::with_image_mode() {
    image_mode = true;
    return changed();
}

SurfacePlot& SurfacePlot::with_color_limits(std::optional<std::pair<double, double>> limits) {
    color_limits = limits;
    return changed();
}

SurfacePlot& SurfacePlot::with_colormap(const ColorMap& map) {
    colormap = map;
    return changed();
}

void SurfacePlot::invalidate_gpu_cache() {
    // Without host z data the GPU buffer is the only copy of the surface, so it is kept even after
    // a setting changes.
    if (!gpu_vertices || !z_data) return;
    gpu_vertices.reset();
    gpu_vertex_count.reset();
    gpu_bounds.reset();
}

Bounds3 SurfacePlot::bounds() {
    // The dirty flag is read but not cleared here, so a dirty record recomputes its box on each
    // call.
    if (cached_bounds && !dirty) return *cached_bounds;
    if (gpu_bounds) {
        cached_bounds = gpu_bounds;
        return *cached_bounds;
    }
    Bounds3 box;
    for (double x : x_data) {
        // fmin and fmax ignore a NaN operand, so a NaN coordinate leaves the box as it was; z
        // values go through finite32() instead.
        box.min[0] = std::fmin(box.min[0], f32(x));
        box.max[0] = std::fmax(box.max[0], f32(x));
    }
    for (double y : y_data) {
        box.min[1] = std::fmin(box.min[1], f32(y));
        box.max[1] = std::fmax(box.max[1], f32(y));
    }
    if (z_data)
        for (const auto& row : *z_data)
            for (double z : row)
                if (finite32(z)) {
                    box.min[2] = std::fmin(box.min[2], f32(z));
                    box.max[2] = std::fmax(box.max[2], f32(z));
                }
    cached_bounds = box;
    return box;
}

}  // namespace marvex_plot::plots
