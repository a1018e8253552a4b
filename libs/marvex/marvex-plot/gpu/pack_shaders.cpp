// The packing shaders' SPIR-V, compiled at build time.
#include "marvex/marvex-plot/gpu/pack_internal.hpp"

namespace marvex_plot::gpu::pack {

namespace {

const std::uint32_t kArea32[] =
#include "pack_area_f32.spv.inc"
    ;
const std::uint32_t kArea64[] =
#include "pack_area_f64.spv.inc"
    ;
const std::uint32_t kLine32[] =
#include "pack_line_f32.spv.inc"
    ;
const std::uint32_t kLine64[] =
#include "pack_line_f64.spv.inc"
    ;
const std::uint32_t kLine3_32[] =
#include "pack_line3_f32.spv.inc"
    ;
const std::uint32_t kLine3_64[] =
#include "pack_line3_f64.spv.inc"
    ;
const std::uint32_t kErrorBar32[] =
#include "pack_errorbar_f32.spv.inc"
    ;
const std::uint32_t kErrorBar64[] =
#include "pack_errorbar_f64.spv.inc"
    ;
const std::uint32_t kBar32[] =
#include "pack_bar_f32.spv.inc"
    ;
const std::uint32_t kBar64[] =
#include "pack_bar_f64.spv.inc"
    ;
const std::uint32_t kMarker32[] =
#include "pack_line_marker_f32.spv.inc"
    ;
const std::uint32_t kMarker64[] =
#include "pack_line_marker_f64.spv.inc"
    ;
const std::uint32_t kStem32[] =
#include "pack_stem_f32.spv.inc"
    ;
const std::uint32_t kStem64[] =
#include "pack_stem_f64.spv.inc"
    ;
const std::uint32_t kStairs32[] =
#include "pack_stairs_f32.spv.inc"
    ;
const std::uint32_t kStairs64[] =
#include "pack_stairs_f64.spv.inc"
    ;
const std::uint32_t kScatter2_32[] =
#include "pack_scatter2_f32.spv.inc"
    ;
const std::uint32_t kScatter2_64[] =
#include "pack_scatter2_f64.spv.inc"
    ;
const std::uint32_t kScatter3_32[] =
#include "pack_scatter3_f32.spv.inc"
    ;
const std::uint32_t kScatter3_64[] =
#include "pack_scatter3_f64.spv.inc"
    ;
const std::uint32_t kQuiver32[] =
#include "pack_quiver_f32.spv.inc"
    ;
const std::uint32_t kQuiver64[] =
#include "pack_quiver_f64.spv.inc"
    ;
const std::uint32_t kHist32[] =
#include "pack_histogram_counts_f32.spv.inc"
    ;
const std::uint32_t kHist64[] =
#include "pack_histogram_counts_f64.spv.inc"
    ;
const std::uint32_t kHistW32_32[] =
#include "pack_histogram_counts_w32_f32.spv.inc"
    ;
const std::uint32_t kHistW32_64[] =
#include "pack_histogram_counts_w32_f64.spv.inc"
    ;
const std::uint32_t kHistW64_32[] =
#include "pack_histogram_counts_w64_f32.spv.inc"
    ;
const std::uint32_t kHistW64_64[] =
#include "pack_histogram_counts_w64_f64.spv.inc"
    ;
const std::uint32_t kContour32[] =
#include "pack_contour_f32.spv.inc"
    ;
const std::uint32_t kContour64[] =
#include "pack_contour_f64.spv.inc"
    ;
const std::uint32_t kContourFill32[] =
#include "pack_contourf_f32.spv.inc"
    ;
const std::uint32_t kContourFill64[] =
#include "pack_contourf_f64.spv.inc"
    ;
const std::uint32_t kSurface32[] =
#include "pack_surface_f32.spv.inc"
    ;
const std::uint32_t kSurface64[] =
#include "pack_surface_f64.spv.inc"
    ;
const std::uint32_t kImage32[] =
#include "pack_image_f32.spv.inc"
    ;
const std::uint32_t kImage64[] =
#include "pack_image_f64.spv.inc"
    ;
const std::uint32_t kHistConvert[] =
#include "pack_histogram_convert_f32.spv.inc"
    ;

}  // namespace

std::span<const std::uint32_t> spirv(Shader shader, bool f64) {
    switch (shader) {
    case Shader::Area: return f64 ? std::span<const std::uint32_t>(kArea64) : kArea32;
    case Shader::Line: return f64 ? std::span<const std::uint32_t>(kLine64) : kLine32;
    case Shader::Line3: return f64 ? std::span<const std::uint32_t>(kLine3_64) : kLine3_32;
    case Shader::ErrorBar: return f64 ? std::span<const std::uint32_t>(kErrorBar64) : kErrorBar32;
    case Shader::Bar: return f64 ? std::span<const std::uint32_t>(kBar64) : kBar32;
    case Shader::LineMarker: return f64 ? std::span<const std::uint32_t>(kMarker64) : kMarker32;
    case Shader::Stem: return f64 ? std::span<const std::uint32_t>(kStem64) : kStem32;
    case Shader::Stairs: return f64 ? std::span<const std::uint32_t>(kStairs64) : kStairs32;
    case Shader::Scatter2: return f64 ? std::span<const std::uint32_t>(kScatter2_64) : kScatter2_32;
    case Shader::Scatter3: return f64 ? std::span<const std::uint32_t>(kScatter3_64) : kScatter3_32;
    case Shader::Quiver: return f64 ? std::span<const std::uint32_t>(kQuiver64) : kQuiver32;
    case Shader::HistCounts: return f64 ? std::span<const std::uint32_t>(kHist64) : kHist32;
    case Shader::HistCountsW32: return f64 ? std::span<const std::uint32_t>(kHistW32_64) : kHistW32_32;
    case Shader::HistCountsW64: return f64 ? std::span<const std::uint32_t>(kHistW64_64) : kHistW64_32;
    case Shader::Contour: return f64 ? std::span<const std::uint32_t>(kContour64) : kContour32;
    case Shader::ContourFill: return f64 ? std::span<const std::uint32_t>(kContourFill64) : kContourFill32;
    case Shader::Surface: return f64 ? std::span<const std::uint32_t>(kSurface64) : kSurface32;
    case Shader::Image: return f64 ? std::span<const std::uint32_t>(kImage64) : kImage32;
    default: return kHistConvert;
    }
}

}  // namespace marvex_plot::gpu::pack
