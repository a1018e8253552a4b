// Pieces shared by the plot records: markers, GPU input handles and the 32-bit view of 64-bit data.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-plot/core/renderer.hpp"

namespace marvex_plot::plots {

using core::Bounds3;
using core::ColorMap;
using core::GpuBufferHandle;
using core::GpuVertexBuffer;
using core::LineCap;
using core::LineJoin;
using core::LineStyle;
using core::RenderData;
using core::Rgba;
using core::Vec3;
using core::Vertex;

struct MarkerStyle {
    Rgba edge_color{};
    Rgba face_color{};
    float size = 0.0f;
    std::uint8_t shape = 0;  // handed to the point pipeline as its style code
    bool filled = false;
    bool operator==(const MarkerStyle&) const = default;
};

// Device buffers of a record's inputs, kept while GPU packing may run.
struct GpuInputs {
    std::vector<GpuBufferHandle> buffers;
    std::uint64_t point_count = 0;
    bool double_precision = false;
};

// Viewport and packing bounds of the last GPU packing.
struct PackingKey {
    std::uint32_t viewport_width = 0;
    std::uint32_t viewport_height = 0;
    Bounds3 bounds;
};

// Fields most records share: legend text, GPU-resident geometry, host caches and the change flags.
struct PlotGeometryState {
    std::optional<std::string> label;
    std::optional<std::uint64_t> gpu_vertex_count;
    std::optional<GpuVertexBuffer> gpu_vertices;
    std::optional<Bounds3> gpu_bounds;  // wins over computed bounds
    std::optional<std::vector<Vertex>> cached_vertices;
    std::optional<Bounds3> cached_bounds;
    bool visible = true;
    bool dirty = true;
};

// Kinds that also draw markers on their points.
struct MarkedPlotState : PlotGeometryState {
    std::optional<MarkerStyle> marker;
    std::optional<GpuVertexBuffer> marker_gpu_vertices;
    std::optional<std::vector<Vertex>> cached_marker_vertices;
    bool marker_dirty = true;
};

// The one-byte point style codes of scatter kinds.
struct PointStyleCodes {
    std::uint8_t uniform_face = 0;
    std::uint8_t edge_follows_points = 0;
    std::uint8_t gpu_point_colors = 0;
    std::uint8_t marker_shape = 0;
};

// The colour of a value over [lo, hi] through a colormap: its place along the range, clamped to the
// ends, opaque; a range narrower than 2^-52 counts as that wide.
Rgba mapped_value_color(const ColorMap& map, double value, std::pair<double, double> limits);

inline float f32(double v) { return static_cast<float>(v); }
// Finite once converted to 32 bits: values beyond the float range count as infinite.
inline bool finite32(double v) { return std::isfinite(static_cast<float>(v)); }

}  // namespace marvex_plot::plots
