// Layout of an exported figure: the cells of its subplot grid, each axes' plot box, data ranges and ticks,
// and the place of every decoration (titles, labels, tick labels, legend, colour bar), from the measured
// widths of their texts in the bitmap font. The software painter and the GPU export both draw from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "marvex/marvex-plot/core/camera.hpp"
#include "marvex/marvex-plot/core/renderer.hpp"
#include "marvex/marvex-plot/plots/common.hpp"

namespace marvex_plot::plots {
struct Figure;
}
namespace marvex_plot::styling {
struct ThemeConfig;
}

namespace marvex_plot::export_ {

struct CpuSurface;

// Width in pixels of a text in the 8x8 bitmap font at an integer scale: 9 pixels of advance per character
// (4 per superscript digit).
std::uint32_t text_width(std::string_view text, std::uint32_t scale);

// A text's lines (split at line feeds), the width of its widest line and the height of the block, each
// line 10 pixels a scale below the one before.
std::vector<std::string_view> text_lines(std::string_view text);
std::uint32_t block_width(std::string_view text, std::uint32_t scale);
std::uint32_t block_height(std::string_view text, std::uint32_t scale);
std::uint32_t widest_text(const std::vector<std::string>& texts, std::uint32_t scale);
// The scale of a font size: round(size / 8) within 1..4.
std::uint32_t font_scale(float size);

// Ticks at the multiples of one step that lie in an axis' range, with their label texts. Values are in
// the axis' drawn coordinates: the exponents of ten on a log axis.
struct Ticks {
    double step = 0;
    std::vector<double> values;
    std::vector<std::string> labels;
    std::vector<double> minor;  // unlabelled, without grid lines: a log axis' 2..9 of each decade
    bool upright = false;       // labels turned to read upwards, too long to stand side by side
};

// The label of tick value v for a step: as many decimals as the step needs, exponent form for values
// from 1e6 on or below 1e-3; a value within 1e-9 of the step of a multiple of the step is that multiple.
std::string tick_label(double value, double step);

// The ticks of [lo, hi] along an axis of `length` pixels: the finest 1-2-5 step whose ticks stand at least
// `gap` pixels apart beyond their labels' extent along the axis (label widths when `labels_along`, else the
// glyph height), at most eight intervals.
Ticks nice_ticks(double lo, double hi, double length, std::uint32_t scale, bool labels_along, double gap);

// How a legend row shows its element: a stroke (with the element's dash style and marker), its marker
// alone, or a filled box.
enum class Swatch : std::uint8_t { Line, Marker, Patch };

struct LegendRow {
    std::string label;
    core::Rgba color{};
    Swatch swatch = Swatch::Line;
    core::LineStyle line_style = core::LineStyle::Solid;
    std::optional<plots::MarkerStyle> marker;
    std::int64_t x = 0, y = 0;  // the swatch's left end and the middle of its row, once placed
};

// A text annotation: its position in the axes' drawn coordinates, its lines, scale and packed colour.
struct TextLabel {
    core::Vec3 position{};
    std::string text;
    std::uint32_t scale = 1;
    std::uint32_t color = 0;
};

struct Colorbar {
    core::PixelRect strip;
    core::ColorMap map;
    double lo = 0, hi = 1;
    Ticks ticks;
};

struct AxesLayout {
    core::PixelRect cell, box;
    // A cell of a grid whose axes holds nothing is left blank.
    bool shown = true;
    bool is_3d = false, grid = true, box_on = true;
    // Log axes: their data are drawn at the log10 of their values, so the ranges and ticks are exponents.
    bool x_log = false, y_log = false;
    std::pair<float, float> x_range{-1, 1}, y_range{-1, 1}, z_range{-1, 1};
    // 3-D axes: the camera, looking at the unit cube that the model transform maps the ranges onto (the
    // box is a cube whatever the data's proportions).
    std::optional<core::Camera> camera;
    core::Mat4 model{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::optional<std::string> title, x_label, y_label, z_label;
    std::uint32_t title_scale = 2, label_scale = 2, tick_scale = 1;
    Ticks x_ticks, y_ticks, z_ticks;
    std::vector<LegendRow> legend;  // the rows shown, at most eight
    core::PixelRect legend_rect;
    bool legend_box = true;  // the legend's fill and frame
    std::vector<TextLabel> annotations;
    std::optional<Colorbar> colorbar;
};

struct FigureLayout {
    std::uint32_t width = 1, height = 1;
    std::uint32_t background = 0;  // packed RGBA8
    std::optional<std::string> sg_title;
    std::uint32_t sg_title_scale = 2;
    std::vector<AxesLayout> axes;  // one per cell of the grid, row by row
};

// The layout of a W x H export. A near-white figure background takes the theme's background when a
// theme is given. Reads the elements' bounds (filling their caches), and maps the data of log axes onto
// the log10 of their values in place: a figure is laid out once.
FigureLayout layout_figure(plots::Figure& figure, std::uint32_t width, std::uint32_t height,
                           const std::optional<styling::ThemeConfig>& theme);

// The projection of a 3-D axes' data onto its box: the camera's view-projection after the model.
core::Mat4 axes_view_proj(const AxesLayout& axes);

// Pixel x of data value x, and pixel y of data value y, in a 2-D axes' box.
float axes_pixel_x(const AxesLayout& axes, double x);
float axes_pixel_y(const AxesLayout& axes, double y);

// The decorations of a layout, in two layers around the data: under it the grid lines at the ticks, the
// 3-D floor grid and axis lines; over it the boxes with their tick marks, tick labels, titles, axis
// labels, legends, colour bars, the orientation triads of 3-D axes and the super title.
void draw_decorations_under(CpuSurface& surface, const FigureLayout& layout);
void draw_decorations_over(CpuSurface& surface, const FigureLayout& layout);

}  // namespace marvex_plot::export_
