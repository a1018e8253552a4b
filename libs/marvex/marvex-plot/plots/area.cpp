/*
 * Computes an area plot's box from the curve and its lower edge, skipping points with a non-finite
 * x or y, and hands the work to detail::cached_box.
 */
#include "marvex/marvex-plot/plots/area.hpp"

#include <algorithm>

#include "marvex/marvex-plot/plots/detail.hpp"

namespace marvex_plot::plots {

Bounds3 AreaPlot::bounds() {
    return detail::cached_box(*this, [&] {
        detail::BoxBuilder b;
        const std::size_t n = std::min(x_data.size(), y_data.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (!finite32(x_data[i]) || !finite32(y_data[i])) continue;
            // A lower_data shorter than the curve leaves its remaining points on baseline.
            const double lower = lower_data && i < lower_data->size() ? (*lower_data)[i] : baseline;
            b.add(f32(x_data[i]), f32(y_data[i]), 0.0f);
            b.add(f32(x_data[i]), f32(lower), 0.0f);
        }
        return b.or_zero();
    });
}

}  // namespace marvex_plot::plots
