// Surface record (surf, mesh, image, imagesc, imshow, heatmap).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-plot/plots/common.hpp"
#include "marvex/marvex-plot/plots/shared_value.hpp"

namespace marvex_plot::plots {

struct SurfacePlot : PlotGeometryState {
    std::vector<double> x_data;
    std::vector<double> y_data;
    // Row i belongs to x i; none for GPU-resident data. The grids are shared by copies of the record (an
    // export's copy of its figure).
    SharedValue<std::vector<std::vector<double>>> z_data;
    std::uint64_t x_len = 0;
    std::uint64_t y_len = 0;
    ColorMap colormap{core::ColorMapKind::Viridis};
    std::optional<std::pair<double, double>> color_limits;
    SharedValue<std::vector<std::vector<Rgba>>> color_grid;
    float alpha = 1.0f;
    std::uint8_t shading = 1;  // 0 flat, 1 smooth, 2 faceted, 3 none
    bool wireframe = false;
    bool flatten_z = false;
    bool image_mode = false;
    bool lighting = true;
    std::optional<std::vector<std::uint32_t>> cached_indices;

    static qv::Result<SurfacePlot, std::string> create(std::vector<double> x, std::vector<double> y,
                                                       std::vector<std::vector<double>> z);
    SurfacePlot& with_shading(std::uint8_t code);
    SurfacePlot& with_flatten_z();
    SurfacePlot& with_wireframe();
    SurfacePlot& with_color_grid(std::vector<std::vector<Rgba>> grid);
    SurfacePlot& with_image_mode();
    SurfacePlot& with_color_limits(std::optional<std::pair<double, double>> limits);
    SurfacePlot& with_colormap(const ColorMap& map);
    // Drops the GPU vertices when the surface can be rebuilt on the CPU.
    void invalidate_gpu_cache();
    Bounds3 bounds();
    RenderData render_data();
    // The values the colormap spans: the colour limits, else the extent of the finite z values.
    std::pair<double, double> color_range() const;
    // The colour of grid point (u, j) (x index u, y index j) over that range; needs the host z data.
    Rgba vertex_color(std::size_t u, std::size_t j, const std::pair<double, double>& range) const;
    // The colormap's colour of a value over that range.
    Rgba value_color(double z, const std::pair<double, double>& range) const;

private:
    SurfacePlot& changed();
};

}  // namespace marvex_plot::plots
