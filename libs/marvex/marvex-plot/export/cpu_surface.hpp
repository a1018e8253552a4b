// Software export: an RGBA surface with a depth buffer and its drawing operations, PNG encoding,
// resolution scaling and the print builtin's error builders.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-plot/core/camera.hpp"
#include "marvex/marvex-plot/core/renderer.hpp"

namespace marvex_plot::plots {
struct Figure;
}
namespace marvex_plot::styling {
struct ThemeConfig;
}

namespace marvex_plot::export_ {

using core::LineStyle;
using core::PixelRect;
using core::Rgba;
using core::ScreenVertex;

// Packs a colour as R in bits 0-7 up to A in bits 24-31; components are clamped to 0..1, NaN gives 0.
std::uint32_t to_packed_rgba8(const Rgba& color);
// Per channel round(a + (b - a) t), clamped to 0..255.
std::uint32_t lerp_color(std::uint32_t a, std::uint32_t b, float t);

struct CpuSurface {
    std::vector<std::uint8_t> pixels;  // RGBA8, straight alpha, top row first
    std::vector<float> depth_buffer;   // a depth-tested write succeeds only with a smaller depth
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Pixels outside the clip rectangle [x0, x1) x [y0, y1) are never written.
    std::int64_t clip_x0 = 0, clip_y0 = 0, clip_x1 = INT32_MAX, clip_y1 = INT32_MAX;

    // Without depth, depth-tested writes must not be made.
    static CpuSurface make(std::uint32_t width, std::uint32_t height, std::uint32_t background,
                           bool with_depth = true);

    void set_clip(const PixelRect& rect);
    void reset_clip();
    void put_pixel(std::int32_t x, std::int32_t y, std::uint32_t color, float depth, bool depth_test);
    // Blends the colour over the pixels of [x0, x1) x [y0, y1).
    void fill_rect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t color);
    void draw_line(const ScreenVertex& p0, const ScreenVertex& p1, float line_width, LineStyle style,
                   bool depth_test);
    void fill_triangle(const ScreenVertex& p0, const ScreenVertex& p1, const ScreenVertex& p2, bool depth_test);
    void fill_circle(float cx, float cy, float radius, std::uint32_t color, float depth, bool depth_test);
    // A marker as the point programs draw it, `size` pixels across and centred on (cx, cy): the shape's
    // pixels in the face colour, a circle's outer ring `edge_px` wide in the edge colour, each of the two
    // the vertex colour mixed with the style colour by the style colour's alpha, at the vertex colour's
    // alpha.
    void fill_marker(float cx, float cy, float size, std::uint32_t vertex_color, const core::Material& style,
                     float depth, bool depth_test);
    void draw_text(std::int32_t x, std::int32_t y, std::string_view text, std::uint32_t scale, std::uint32_t color);
    void draw_text_centered(std::int32_t center_x, std::int32_t y, std::string_view text, std::uint32_t scale);
    // Text turned a quarter counter-clockwise, read from the bottom up; its first character ends at
    // row `bottom` - 1 and the tops of the glyphs face column x.
    void draw_text_vertical(std::int32_t x, std::int32_t bottom, std::string_view text, std::uint32_t scale,
                            std::uint32_t color);

private:
    // Calls paint(x, y, u, v) for each drawable pixel of the square of half-width `half` centred on
    // (cx, cy), (u, v) the pixel centre's offset in half-widths with v upwards; none for a centre that is
    // not finite or lies far out.
    template <class Paint>
    void each_square_pixel(float cx, float cy, float half, Paint&& paint);
    // The pixel range a drawing loop may touch: the surface within the clip rectangle.
    std::int64_t x_first() const { return std::max<std::int64_t>(clip_x0, 0); }
    std::int64_t x_last() const { return std::min<std::int64_t>(clip_x1, width) - 1; }
    std::int64_t y_first() const { return std::max<std::int64_t>(clip_y0, 0); }
    std::int64_t y_last() const { return std::min<std::int64_t>(clip_y1, height) - 1; }
};

// Tick label text: "nan", exponent form (1.50e3) outside 0.01..1000, else three decimals.
std::string format_tick_label(float value);

// The marker rule's shape test at p = (x, y) in [-1, 1]², y upwards: circle 0, square 1, triangle 2
// (apex up), diamond 3, plus 4, cross 5, star 6, hexagon 7, any other code a square.
bool inside_marker(float x, float y, std::uint32_t shape);

struct CpuAxesView {
    PixelRect plot_rect;
    std::pair<float, float> x_range{0, 1};
    std::pair<float, float> y_range{0, 1};
    std::pair<float, float> z_range{0, 1};  // 3-D axes: for the decorations
    std::optional<core::Camera> camera;
    core::Mat4 model{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // 3-D: data to the camera's world
    bool is_3d = false;
};

// Pixel position of a vertex in an axes; in 2-D a linear map of the ranges onto the plot box, not bounded
// to it. In 3-D the depth grows with distance from the eye for every camera (a reversed-depth
// perspective's clip depth is turned over), so the surface keeps the nearer point.
std::optional<ScreenVertex> data_to_pixel(const core::Vertex& vertex, const CpuAxesView& view);

// Draws one render-data entry of an axes: vertices mapped with `data_to_pixel`, line lists as lines of
// `line_width` pixels in `style`, triangle lists filled, points as discs of their marker size (in the
// material colour unless its alpha is 0). The depth test is on for 3-D axes.
void draw_render_data(CpuSurface& surface, const core::RenderData& data, const CpuAxesView& view,
                      float line_width = 1.0f, LineStyle style = LineStyle::Solid);

// PNG export.
qv::Result<std::vector<std::uint8_t>> encode_rgba_png(std::uint32_t width, std::uint32_t height,
                                                      const std::vector<std::uint8_t>& pixels);

// The software painter of a figure: its layout's decorations (figure_layout.hpp) around the primitives
// of its records, each clipped to its axes' plot box; PNG bytes or a failure text. A near-white figure
// background takes the theme's background when a theme is given.
qv::Result<std::vector<std::uint8_t>, std::string> render_figure_png_cpu(
    plots::Figure figure, std::uint32_t width, std::uint32_t height, const std::optional<styling::ThemeConfig>& theme);

struct PlotBackendError {
    enum class Kind : std::uint8_t { Interactive, Static, ImageExportInit, ImageExport } kind = Kind::ImageExport;
    std::string message;
    std::string to_string() const;
    std::string debug(bool pretty = false) const;
};

struct PrintErrorRow {
    std::string_view code, condition, message, identifier;
};
inline constexpr PrintErrorRow kPrintInvalidInput{
    "MX.PRINT.INVALID_INPUT",
    "Arguments are missing, malformed, or cannot be interpreted as a supported print form.",
    "print: invalid input arguments", "Marvex:print:InvalidInput"};
inline constexpr PrintErrorRow kPrintInvalidOption{"MX.PRINT.INVALID_OPTION",
                                                   "A print option token is unsupported or invalid.",
                                                   "print: invalid option", "Marvex:print:InvalidOption"};
inline constexpr PrintErrorRow kPrintUnsupportedDevice{
    "MX.PRINT.UNSUPPORTED_DEVICE", "The requested output device is not supported by the active exporter.",
    "print: unsupported output device", "Marvex:print:UnsupportedDevice"};
inline constexpr PrintErrorRow kPrintRender{"MX.PRINT.RENDER",
                                            "The figure renderer fails while serializing the figure.",
                                            "print: figure export failed", "Marvex:print:RenderFailed"};
inline constexpr PrintErrorRow kPrintIo{"MX.PRINT.IO", "The exported bytes cannot be written to the target file.",
                                        "print: file I/O failed", "Marvex:print:IoFailure"};

using marvex_builtins::RuntimeError;

// ceil(base * dpi / 150), refused outside 1..8192 pixels.
qv::Result<std::uint64_t, RuntimeError> scale_pixels_for_dpi(std::uint32_t base, std::uint32_t dpi);

RuntimeError print_error_with_identifier(std::string_view message, std::optional<std::string_view> identifier);
RuntimeError print_option_error(const PrintErrorRow& row, std::string_view detail);
RuntimeError print_error_from_string(const PrintErrorRow& row, std::string detail);
RuntimeError print_error(std::string_view message, bool with_identifier, RuntimeError source);

}  // namespace marvex_plot::export_
