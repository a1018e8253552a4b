/*
 * Computes point boxes and prepares vertex lists and draw calls; copies go through the same
 * reservation as direct fills.
 */
#include "marvex/marvex-plot/core/renderer.hpp"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace marvex_plot::core {

Bounds3 points_bounds(const std::vector<Vec3>& points) {
    Bounds3 box;
    if (points.empty()) return box;
    // A NaN in this seed gives way to the first later number on that axis.
    box.min = points[0];
    box.max = points[0];
    for (std::size_t i = 1; i < points.size(); ++i) extend_bounds(box, points[i]);
    return box;
}

void reserve_vertices(std::vector<Vertex>& list, std::size_t n) {
    if (n <= list.capacity()) return;
    list.reserve(n);
#ifdef __linux__
    constexpr std::uintptr_t kHuge = 2u << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(list.data() + list.size());
    const auto end = reinterpret_cast<std::uintptr_t>(list.data() + list.capacity());
    // Rounding inward keeps the advice to whole 2 MiB blocks of unused capacity: from 5 to 9 MiB,
    // only 6 to 8 is advised.
    const std::uintptr_t lo = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t hi = end & ~(kHuge - 1);
    if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);  // advice only: failure is harmless
#endif
}

std::vector<Vertex> copy_vertices(const std::vector<Vertex>& list) {
    std::vector<Vertex> out;
    reserve_vertices(out, list.size());
    // Fits the reserved capacity, so the advised block isn't reallocated.
    out.insert(out.end(), list.begin(), list.end());
    return out;
}

DrawCall vertex_draw_call(std::uint64_t count) {
    DrawCall call;
    call.vertex_count = count;
    return call;
}

}  // namespace marvex_plot::core
