// Helpers shared by the plot kinds' implementations (private to the library).
#pragma once

#include <optional>
#include <vector>

#include "marvex/marvex-plot/plots/common.hpp"

namespace marvex_plot::plots::detail {

// A running box over accepted points; the zero box when none was added.
struct BoxBuilder {
    Bounds3 box;
    bool any = false;
    void add(float x, float y, float z) {
        core::extend_bounds(box, {x, y, z});
        any = true;
    }
    Bounds3 or_zero() const { return any ? box : Bounds3::zero(); }
};

// Bounds of a kind: the GPU box when present, else the cache unless dirty, else `fill`'s box, cached.
template <class R, class Fill>
Bounds3 cached_box(R& r, Fill&& fill) {
    if (r.gpu_bounds) return *r.gpu_bounds;
    if (r.cached_bounds && !r.dirty) return *r.cached_bounds;
    r.cached_bounds = fill();
    return *r.cached_bounds;
}

// A line list cached in the record: empty while GPU vertices exist, rebuilt when dirty.
template <class Build>
const std::vector<Vertex>& cached_list(bool has_gpu, std::optional<std::vector<Vertex>>& cache, bool& dirty,
                                       Build&& build) {
    if (has_gpu) {  // CPU lists stay empty while GPU vertices exist
        if (cache) cache->clear();
        else cache.emplace();
        return *cache;
    }
    if (cache && !dirty) return *cache;
    cache = build();
    dirty = false;
    return *cache;
}

// Render data of a line list (stems, stairs, error bars).
RenderData line_list_render_data(const std::optional<GpuVertexBuffer>& gpu, std::optional<std::uint64_t> gpu_count,
                                 const std::vector<Vertex>& vertices, const Rgba& color, float width,
                                 const Bounds3& bounds);

template <class R>
void apply_marker_style(R& r, std::optional<MarkerStyle> style) {
    r.marker = std::move(style);
    r.marker_dirty = true;
    if (!r.marker) {
        r.cached_marker_vertices.reset();
        r.marker_gpu_vertices.reset();
    }
}

template <class R>
void apply_marker_gpu(R& r, std::optional<GpuVertexBuffer> gpu) {
    r.marker_gpu_vertices = std::move(gpu);
    if (r.marker_gpu_vertices) r.cached_marker_vertices.reset();
}

}  // namespace marvex_plot::plots::detail
