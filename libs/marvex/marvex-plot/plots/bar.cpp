/*
 * Builds and refills bar charts and works out the space their bars cover. Both entry points for
 * data refuse empty or mismatched input before touching the record, and a refill also drops what
 * was derived from the old values. bounds() prefers a box supplied by the GPU, then a cached one,
 * then computes it from host values, asking bar_span() for the extents when bin edges exist.
 */
#include "marvex/marvex-plot/plots/bar.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace marvex_plot::plots {

qv::Result<BarChart, std::string> BarChart::create(std::vector<std::string> bar_labels,
                                                   std::vector<double> bar_values) {
    if (bar_labels.size() != bar_values.size())
        return qv::fail("Data length mismatch: " + std::to_string(bar_labels.size()) + " labels, " +
                        std::to_string(bar_values.size()) + " values");
    if (bar_values.empty()) return qv::fail(std::string("Cannot create bar chart with empty data"));
    BarChart b;
    // Read before the moves below, which take the contents out of bar_values.
    b.bar_count = bar_values.size();
    b.labels = std::move(bar_labels);
    b.values = std::move(bar_values);
    return b;
}

qv::Result<qv::Ok, std::string> BarChart::set_data(std::vector<std::string> bar_labels,
                                                   std::vector<double> bar_values) {
    if (bar_labels.size() != bar_values.size() || bar_values.empty())
        return qv::fail(std::string("Bar data must be non-empty and label/value lengths must match"));
    bar_count = bar_values.size();
    labels = std::move(bar_labels);
    values = std::move(bar_values);
    cached_vertices.reset();
    cached_indices.reset();
    cached_bounds.reset();
    // The GPU state must go too: bounds() returns gpu_bounds before it looks at dirty or the new
    // values.
    gpu_vertices.reset();
    gpu_vertex_count.reset();
    gpu_bounds.reset();
    dirty = true;
    return qv::Ok{};
}

std::optional<std::pair<float, float>> BarChart::bar_span(std::uint64_t i) const {
    if (!bin_edges || i + 1 >= bin_edges->size()) return std::nullopt;
    const float e0 = f32((*bin_edges)[i]), e1 = f32((*bin_edges)[i + 1]);
    if (!std::isfinite(e0) || !std::isfinite(e1)) return std::nullopt;
    // Coincident edges still get a tiny positive slot, so the bar keeps a width above zero.
    const float slot = std::max(std::fabs(e1 - e0), 1.1920929e-07f);
    const float sign = e0 <= e1 ? 1.0f : -1.0f;
    const float w = std::clamp(bar_width, 0.1f, 1.0f) * slot;
    const float per = std::max(w / static_cast<float>(std::max<std::uint64_t>(group_count, 1)), 0.0f);
    // Centres the group in its slot, then steps to this bar's share. Edges 0 and 2, bar_width 0.8,
    // group 1 of 2 (counted from 0): slot 2, w 1.6, per 0.8, so the bar runs from 0.2 + 0.8 = 1.0
    // to 1.8. With descending edges, sign mirrors this.
    const float start = e0 + sign * ((slot - w) / 2.0f + static_cast<float>(group_index) * per);
    const float end = start + sign * per;
    return std::pair{std::min(start, end), std::max(start, end)};
}

Bounds3 BarChart::bounds() {
    if (gpu_bounds) {
        cached_bounds = gpu_bounds;
        return *gpu_bounds;
    }
    if (cached_bounds && !dirty) return *cached_bounds;
    if (bar_count == 0) {
        cached_bounds = Bounds3::empty();
        return *cached_bounds;
    }
    if (!values) {
        std::fputs("marvex_plot: CPU bar bounds requested without host values\n", stderr);
        std::abort();
    }
    // Without bin edges, bars sit at 1, 2, 3 and so on: three bars of width 0.8 cover 0.6 to 3.4.
    float c_lo = 1.0f - bar_width / 2.0f;
    float c_hi = static_cast<float>(bar_count) + bar_width / 2.0f;
    if (bin_edges) {
        float lo = std::numeric_limits<float>::infinity(), hi = -lo;
        for (std::uint64_t i = 0; i < bar_count; ++i)
            if (auto span = bar_span(i)) {
                lo = std::fmin(lo, span->first);
                hi = std::fmax(hi, span->second);
            }
        // If no bar has a finite span, the unit-spaced range above stays.
        if (std::isfinite(lo) && std::isfinite(hi)) c_lo = lo, c_hi = hi;
    }
    float v_lo = 0.0f, v_hi = 0.0f;
    const auto& vals = *values;
    for (std::size_t i = 0; i < vals.size(); ++i) {
        if (!finite32(vals[i])) continue;
        const float v = f32(vals[i]);
        // A stacked bar covers its offset and its tip: offset 3 with value 2 reaches 5. Zero is in
        // the range from the start.
        if (stack_offsets) {
            const float off = i < stack_offsets->size() ? f32((*stack_offsets)[i]) : 0.0f;
            v_lo = std::fmin(std::fmin(v_lo, off), off + v);
            v_hi = std::fmax(std::fmax(v_hi, off), off + v);
        } else {
            v_lo = std::fmin(v_lo, v);
            v_hi = std::fmax(v_hi, v);
        }
    }
    Bounds3 box = Bounds3::zero();
    // Index of the category axis; 1 - c is then the value axis.
    const int c = orientation == BarOrientation::Vertical ? 0 : 1;
    box.min[c] = c_lo;
    box.max[c] = c_hi;
    box.min[1 - c] = v_lo;
    box.max[1 - c] = v_hi;
    cached_bounds = box;
    return box;
}

}  // namespace marvex_plot::plots
