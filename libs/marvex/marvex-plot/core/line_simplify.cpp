#include "marvex/marvex-plot/core/line_simplify.hpp"

#include <cmath>

namespace marvex_plot::core {

std::vector<std::uint32_t> thin_polyline(std::span<const double> x, std::span<const double> y, const PixelMap& map,
                                         double tol) {
    const std::size_t n = std::min(x.size(), y.size());
    std::vector<std::uint32_t> keep;
    auto pixel = [&](std::size_t i, double& px, double& py) {
        px = static_cast<double>((static_cast<float>(x[i]) - map.x0) * map.kx);
        py = static_cast<double>((static_cast<float>(y[i]) - map.y0) * map.ky);
        return std::isfinite(px) && std::isfinite(py);
    };
    // The run from the anchor: its direction (once a point lies beyond the tolerance), the point farthest
    // along it and the run's last point.
    bool anchored = false, directed = false;
    std::size_t anchor = 0, far = 0, last = 0;
    double ax = 0, ay = 0, dx = 0, dy = 0, far_proj = 0;
    auto emit = [&](std::size_t i) {
        if (keep.empty() || keep.back() != i) keep.push_back(static_cast<std::uint32_t>(i));
    };
    auto flush = [&] {
        if (!anchored) return;
        if (directed) emit(far);
        emit(last);
        anchor = last;
        pixel(anchor, ax, ay);
        directed = false;
    };
    for (std::size_t i = 0; i < n; ++i) {
        double px, py;
        if (!pixel(i, px, py)) {
            flush();
            emit(i);
            anchored = false;
            continue;
        }
        if (!anchored) {
            emit(i);
            anchored = true;
            directed = false;
            anchor = last = i;
            ax = px;
            ay = py;
            continue;
        }
        const double vx = px - ax, vy = py - ay;
        if (!directed) {
            const double len = std::hypot(vx, vy);
            last = i;
            if (len <= tol) continue;
            dx = vx / len;
            dy = vy / len;
            directed = true;
            far = i;
            far_proj = len;
            continue;
        }
        const double proj = vx * dx + vy * dy;
        const double perp = std::fabs(vx * dy - vy * dx);
        if (perp <= tol && proj >= -tol) {
            if (proj > far_proj) {
                far_proj = proj;
                far = i;
            }
            last = i;
            continue;
        }
        flush();
        --i;  // the point starts the next run from the new anchor
    }
    flush();
    return keep;
}

}  // namespace marvex_plot::core
