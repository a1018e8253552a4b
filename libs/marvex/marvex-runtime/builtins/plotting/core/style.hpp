// Style arguments of the plotting builtins: colour specifications, line specifications and
// line-style options, and the bar style options.
#pragma once

#include "marvex/marvex-plot/plots/bar.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-plot/core/renderer.hpp"

namespace marvex_runtime::builtins::plotting {

using marvex_builtins::RuntimeError;
using marvex_builtins::Value;
using marvex_plot::core::ColorMap;
using marvex_plot::core::LineStyle;
using marvex_plot::core::Rgba;

// ---------------------------------------------------------------------------------------------
// Colours

std::optional<Rgba> color_from_letter(char32_t c);
qv::Result<Rgba, RuntimeError> parse_color_spec(std::string_view builtin, const Value& value);
// n colours from an N-by-3 or N-by-4 matrix (a single row repeated); as many as rows when n is 0.
qv::Result<std::vector<Rgba>, RuntimeError> colors_from_rgb_matrix(const Value& value, std::uint64_t n,
                                                                   std::string_view builtin);
qv::Result<std::vector<double>, RuntimeError> expand_per_point_values(const Value& value, std::uint64_t n,
                                                                      std::string_view builtin);
struct ColormapColors {
    std::vector<Rgba> colors;
    std::pair<double, double> limits;
};
ColormapColors colors_from_colormap(std::span<const double> values, const ColorMap& map);
// Whether a device colour matrix carries alpha.
qv::Result<bool, RuntimeError> gpu_color_input_shape(std::span<const std::uint64_t> shape, std::uint64_t n,
                                                     std::string_view builtin);
qv::Result<void, RuntimeError> check_per_point_count(std::span<const std::uint64_t> shape, std::uint64_t n,
                                                     std::string_view builtin);

// ---------------------------------------------------------------------------------------------
// Line specifications and line-style options

struct StyleParseContext {
    std::string_view builtin;
    bool refuse_leading_data = false;
    bool refuse_interleaved_data = false;
};

// 0 circle, 1 plus, 2 star, 3 point, 4 cross, 5..8 triangles up, down, left, right, 9 square,
// 10 diamond, 11 pentagram, 12 hexagram; 255 no marker.
enum class MarkerKind : std::uint8_t {
    Circle, Plus, Star, Point, Cross, TriangleUp, TriangleDown, TriangleLeft, TriangleRight, Square, Diamond,
    Pentagram, Hexagram, None = 255,
};

struct MarkerColor {
    enum class Kind : std::uint8_t { Auto = 0, None = 1, Flat = 2, Rgba = 3 };
    Kind kind = Kind::Auto;
    Rgba color{};
    bool operator==(const MarkerColor&) const = default;
};

struct LineStyleSpec {
    std::optional<Rgba> color;
    std::optional<MarkerColor> marker_edge_color;
    std::optional<MarkerColor> marker_face_color;
    std::optional<std::string> display_name;
    std::optional<std::vector<LineStyle>> line_style_order;
    std::optional<float> line_width;
    std::optional<float> marker_size;
    bool marker_none = false;
    std::optional<LineStyle> line_style;
    std::optional<MarkerKind> marker;

    // Fields given in `source` replace these; a marker switched off there switches it off here.
    void merge(LineStyleSpec source);
};

struct ParsedMarker {
    MarkerKind kind = MarkerKind::Circle;
    std::optional<float> size;
    MarkerColor edge_color;
    MarkerColor face_color;
    bool operator==(const ParsedMarker&) const = default;
};

struct ParsedLineStyle {
    std::optional<ParsedMarker> marker;
    Rgba color{0.0f, 0.4f, 0.8f, 1.0f};
    bool color_given = false;
    float line_width = 2.0f;
    LineStyle line_style = LineStyle::Solid;
    bool line_style_given = false;
    std::optional<std::vector<LineStyle>> line_style_order;
    std::optional<std::string> label;
};

MarkerKind parse_marker_char(char32_t c);
qv::Result<LineStyle, RuntimeError> parse_line_style_token(const StyleParseContext& ctx, std::string_view text);
qv::Result<MarkerColor, RuntimeError> parse_marker_color_value(const StyleParseContext& ctx, const Value& value);
bool is_style_option_name(std::string_view text);
RuntimeError style_option_error(const StyleParseContext& ctx, std::string_view text);
RuntimeError style_value_error(const StyleParseContext& ctx, std::string text);
qv::Result<ParsedLineStyle, RuntimeError> parse_line_style_options(std::span<const Value> args,
                                                                   const StyleParseContext& ctx);

// ---------------------------------------------------------------------------------------------
// Bar style options

struct BarStyle {
    std::optional<Rgba> edge_color;
    Rgba face_color{};
    std::optional<std::string> display_name;
    float face_alpha = 1.0f;
    float edge_alpha = 1.0f;
    float line_width = 2.0f;
    float bar_width = 0.75f;
    bool face_color_flat = false;
    bool stacked = false;
};

inline constexpr std::array<Rgba, 7> kBarPalette{{
    {0.0f, 0.447f, 0.741f, 1.0f},
    {0.85f, 0.325f, 0.098f, 1.0f},
    {0.929f, 0.694f, 0.125f, 1.0f},
    {0.494f, 0.184f, 0.556f, 1.0f},
    {0.466f, 0.674f, 0.188f, 1.0f},
    {0.301f, 0.745f, 0.933f, 1.0f},
    {0.635f, 0.078f, 0.184f, 1.0f},
}};

// Applies the style to a bar chart of the caller: per-bar palette colours (flat) or one face colour,
// the bar width, the outline, and the label (the style's name, else `default_label` when the
// chart has none). Packed device geometry keeps its colours and is not rebuilt.
void apply_bar_style(marvex_plot::plots::BarChart& chart, const BarStyle& style, std::string_view default_label);

// "<builtin>: <text>", the builtin name set, no identifier.
RuntimeError plot_option_error(std::string_view builtin, std::string_view text);
bool is_bar_option_name(std::string_view text);
qv::Result<Rgba, RuntimeError> parse_bar_color_token(const StyleParseContext& ctx, std::string_view text);
qv::Result<BarStyle, RuntimeError> parse_bar_style_args(std::string_view builtin, std::span<const Value> args,
                                                        Rgba default_color, float default_width);

}  // namespace marvex_runtime::builtins::plotting
