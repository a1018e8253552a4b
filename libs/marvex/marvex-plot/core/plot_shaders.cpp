/*
 * Embeds each SPIR-V module as a constant word array and returns a view of the one the enumerator
 * selects, without copying.
 */
#include "marvex/marvex-plot/core/plot_shaders.hpp"

namespace marvex_plot::core {

namespace {

// Static storage keeps every returned span valid for the whole run, and the array type supplies
// its word count.
const std::uint32_t kLine[] =
#include "line.spv.inc"
    ;
const std::uint32_t kTriangle[] =
#include "triangle.spv.inc"
    ;
const std::uint32_t kPointBillboard[] =
#include "point_billboard.spv.inc"
    ;
const std::uint32_t kGridPlane[] =
#include "grid_plane.spv.inc"
    ;
const std::uint32_t kImageDirect[] =
#include "image_direct.spv.inc"
    ;
const std::uint32_t kDirectLine[] =
#include "direct_line.spv.inc"
    ;
const std::uint32_t kDirectPoint[] =
#include "direct_point.spv.inc"
    ;

}  // namespace

std::span<const std::uint32_t> plot_shader_spirv(PlotShader shader) {
    switch (shader) {
    case PlotShader::Line: return kLine;
    case PlotShader::Triangle: return kTriangle;
    case PlotShader::PointBillboard: return kPointBillboard;
    case PlotShader::GridPlane: return kGridPlane;
    case PlotShader::ImageDirect: return kImageDirect;
    case PlotShader::DirectLine: return kDirectLine;
    // DirectPoint has no case of its own; a new enumerator without one would get this module too.
    default: return kDirectPoint;
    }
}

}  // namespace marvex_plot::core
