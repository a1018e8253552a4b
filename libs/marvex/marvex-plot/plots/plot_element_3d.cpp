// Which plot elements make their axes 3-D.
#include <cmath>

#include "marvex/marvex-plot/plots/plot_element.hpp"

namespace marvex_plot::plots {

namespace {

// A patch leaves the plane z = 0 when some |z| exceeds a millionth of its largest |x| or |y| (at least 1e-9).
bool patch_is_3d(const PatchPlot& p) {
    if (p.force_3d) return true;
    if (p.vertices.empty()) return false;
    float max_z = 0.0f, max_xy = 0.0f;
    for (const Vec3& v : p.vertices) {
        max_z = core::fmax_nan(max_z, std::fabs(v[2]));
        max_xy = core::fmax_nan(max_xy, core::fmax_nan(std::fabs(v[0]), std::fabs(v[1])));
    }
    return max_z > std::max(1e-6f * max_xy, 1e-9f);
}

}  // namespace

bool PlotElement::is_3d() const {
    switch (kind()) {
    case PlotKind::Surface: return !as<SurfacePlot>()->image_mode;
    case PlotKind::Patch: return patch_is_3d(*as<PatchPlot>());
    case PlotKind::Line3:
    case PlotKind::Scatter3: return true;
    case PlotKind::Contour: {
        const ContourPlot& c = *as<ContourPlot>();
        return c.force_3d || !c.bounds || std::fabs(c.bounds->max[2] - c.bounds->min[2]) > 1.1920929e-7f;
    }
    default: return false;
    }
}

}  // namespace marvex_plot::plots
