// Patch record (patch, fill3) and face triangulation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-plot/plots/common.hpp"

namespace marvex_plot::plots {

struct PatchPlot {
    std::vector<Vec3> vertices;
    std::vector<std::vector<std::uint64_t>> faces;
    Rgba face_color{0.0f, 0.5f, 1.0f, 1.0f};
    Rgba edge_color{0.0f, 0.0f, 0.0f, 1.0f};
    float face_alpha = 1.0f;
    float edge_alpha = 1.0f;  // factor on the edge colour's alpha
    float edge_width = 0.5f;
    bool hide_edges = false;
    bool force_3d = false;
    std::uint8_t face_mode = 0;  // 2: faces not filled
    std::optional<std::string> label;
    std::optional<std::vector<Vertex>> cached_vertices;  // face triangles
    std::optional<std::vector<std::uint32_t>> cached_indices;
    std::optional<std::vector<Vertex>> cached_edge_vertices;
    std::optional<Bounds3> cached_bounds;
    bool visible = true;
    bool dirty = true;

    void invalidate();
    void set_face_color(const Rgba& c);
    void set_edge_color(const Rgba& c);
    void set_label(std::optional<std::string> text);
    Bounds3 bounds();
    RenderData render_data();
};

// Appends the face's triangles (indices offset by base) by ear clipping in its best-fit plane.
qv::Result<qv::Ok, std::string> triangulate_patch_face(const std::vector<Vec3>& vertices,
                                                       const std::vector<std::uint64_t>& face, std::uint32_t base,
                                                       std::vector<std::uint32_t>& out);

}  // namespace marvex_plot::plots
