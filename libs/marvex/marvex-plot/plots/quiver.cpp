#include "marvex/marvex-plot/plots/quiver.hpp"

#include <algorithm>
#include <cmath>

#include "marvex/marvex-plot/plots/detail.hpp"

namespace marvex_plot::plots {

Bounds3 QuiverPlot::bounds() {
    return detail::cached_box(*this, [&] {
        detail::BoxBuilder b;
        const std::size_t n = std::min({x_data.size(), y_data.size(), u_data.size(), v_data.size()});
        for (std::size_t i = 0; i < n; ++i) {
            const float du = f32(u_data[i]) * scale, dv = f32(v_data[i]) * scale;
            if (!finite32(x_data[i]) || !finite32(y_data[i]) || !std::isfinite(du) || !std::isfinite(dv)) continue;
            const float x = f32(x_data[i]), y = f32(y_data[i]);
            b.add(x, y, 0.0f);
            b.add(x + du, y + dv, 0.0f);
        }
        return b.or_zero();
    });
}

}  // namespace marvex_plot::plots
