// 2-D and 3-D scatter records.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "marvex/marvex-plot/plots/common.hpp"

namespace marvex_plot::plots {

struct ScatterPlot : PointStyleCodes {  // codes used by the point geometry
    std::vector<double> x_data;
    std::vector<double> y_data;
    Rgba face_color{0.0f, 0.5f, 1.0f, 1.0f};
    Rgba edge_color{0.0f, 0.0f, 0.0f, 1.0f};
    float point_size = 6.0f;
    float edge_width = 0.0f;
    std::optional<std::vector<float>> sizes;
    std::optional<std::vector<Rgba>> colors;
    std::optional<std::vector<double>> color_values;
    ColorMap colormap;
    std::optional<std::pair<double, double>> color_limits;
    std::optional<std::string> label;
    std::optional<std::uint64_t> gpu_vertex_count;
    std::optional<GpuVertexBuffer> gpu_vertices;
    std::optional<std::vector<Vertex>> cached_vertices;
    std::optional<Bounds3> cached_bounds;
    bool visible = true;
    bool dirty = true;

    void set_edge_color(const Rgba& c);
    void set_face_color(const Rgba& c);
    void set_edge_width(float width);
    Bounds3 bounds();
    RenderData render_data();
    // The values that `color_values` are mapped over: the colour limits, else the extent of the finite
    // values; (0, 1) when that range is empty or not finite.
    std::pair<double, double> value_range() const;
    // Points of colour values on the host take the colours of their values over `limits` through `map`,
    // which become the record's colormap and colour limits; other points keep theirs.
    void map_color_values(const ColorMap& map, std::pair<double, double> limits);

private:
    void invalidate();
};

// Colours, edge width and style codes of a point set.
struct PointStyle : PointStyleCodes {
    Rgba face_color{};
    Rgba edge_color{};
    float edge_width = 0.0f;
};

struct Scatter3Plot : PointStyleCodes {
    std::vector<Vec3> points;
    std::vector<Rgba> colors;
    std::optional<std::vector<float>> sizes;
    float point_size = 6.0f;
    Rgba edge_color{};
    float edge_width = 0.0f;
    // The values the point colours were mapped over, when they came from colour values, and those
    // values.
    std::optional<std::pair<double, double>> color_limits;
    std::optional<std::vector<double>> color_values;
    std::optional<std::string> label;
    std::optional<std::uint64_t> gpu_vertex_count;
    std::optional<GpuVertexBuffer> gpu_vertices;
    std::optional<std::vector<Vertex>> cached_vertices;
    std::optional<Bounds3> cached_bounds;
    bool visible = true;

    // A 3-D scatter around GPU-packed points.
    static Scatter3Plot create(std::optional<GpuVertexBuffer> gpu, std::optional<std::uint64_t> vertex_count,
                               const PointStyle& style, float size, std::optional<Bounds3> bounds);
    const std::vector<Vertex>& vertices();
    Bounds3 bounds();
    RenderData render_data();
    // As ScatterPlot::map_color_values.
    void map_color_values(const ColorMap& map, std::pair<double, double> limits);
};

}  // namespace marvex_plot::plots
