// Colour specifications, line specifications, line-style options and bar style options.
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::style {
namespace {

using marvex_builtins::ascii_lower;
using marvex_builtins::trim_unicode_space;

std::string trimmed_lower(std::string_view text) { return ascii_lower(trim_unicode_space(text)); }

std::string quoted(std::string_view text) { return "`" + std::string(text) + "`"; }

std::string char_text(char32_t c) {
    std::string out;
    marvex_builtins::append_utf8(out, c);
    return out;
}

std::uint64_t shape_product(std::span<const std::uint64_t> dims) {
    std::uint64_t p = 1;
    for (std::uint64_t d : dims) p *= d;
    return p;
}

// A positive number option: "<Name> must be numeric" / "<Name> must be positive" (NaN passes).
qv::Result<float, RuntimeError> positive_option(std::string_view builtin, const Value& v, std::string_view name) {
    auto x = value_as_f64(v);
    if (!x) return qv::fail(plot_option_error(builtin, std::string(name) + " must be numeric"));
    if (*x <= 0) return qv::fail(plot_option_error(builtin, std::string(name) + " must be positive"));
    return static_cast<float>(*x);
}

// The leading line specification, character by character, as given.
qv::Result<LineStyleSpec, RuntimeError> parse_line_spec(const StyleParseContext& ctx, std::string_view text) {
    LineStyleSpec spec;
    const std::vector<char32_t> chars = marvex_builtins::decode_utf8(text);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == U'-') {
            const char32_t next = i + 1 < chars.size() ? chars[i + 1] : 0;
            if (next == U'-' || next == U'.') {
                spec.line_style = next == U'-' ? LineStyle::Dashed : LineStyle::DashDot;
                ++i;
            } else {
                spec.line_style = LineStyle::Solid;
            }
        } else if (c == U':') {
            spec.line_style = LineStyle::Dotted;
        } else if (std::u32string_view(U"opsvx*+.<>^dh").find(c) != std::u32string_view::npos) {
            spec.marker = parse_marker_char(c);
            spec.marker_none = false;
        } else if (auto color = color_from_letter(c)) {
            spec.color = *color;
        } else {
            return qv::fail(style_value_error(ctx, "unrecognised style token " + quoted(char_text(c))));
        }
    }
    return spec;
}

qv::Result<std::vector<LineStyle>, RuntimeError> parse_line_style_order(const StyleParseContext& ctx,
                                                                       const Value& v) {
    std::vector<std::string> texts;
    if (auto* a = v.get_if<marvex_builtins::StringArray>()) {
        texts.assign(a->data.begin(), a->data.end());
    } else if (auto* cell = v.get_if<marvex_builtins::CellArray>()) {
        auto cells = cell_texts(*cell);
        if (!cells) {
            const auto [r, c] = cells.error();
            return qv::fail(style_value_error(ctx, "LineStyleOrder: cell entry at (" + std::to_string(r) + ", " +
                                                       std::to_string(c) + ") is not a char array or string"));
        }
        texts = std::move(cells).value();
    } else if (auto text = char_or_string_to_string(v)) {
        texts.push_back(std::move(*text));
    } else {
        return qv::fail(
            style_option_error(ctx, "LineStyleOrder must be a string, string array, or cell array of strings"));
    }
    if (texts.empty()) return qv::fail(style_option_error(ctx, "LineStyleOrder cannot be empty"));
    std::vector<LineStyle> order;
    for (const std::string& t : texts) order.push_back(QV_TRY(parse_line_style_token(ctx, t)));
    return order;
}

qv::Status<RuntimeError> apply_line_option(const StyleParseContext& ctx, const std::string& name, const Value& v,
                                           LineStyleSpec& spec) {
    if (name == "color") {
        spec.color = QV_TRY(parse_color_spec(ctx.builtin, v));
    } else if (name == "linewidth") {
        spec.line_width = QV_TRY(positive_option(ctx.builtin, v, "LineWidth"));
    } else if (name == "linestyle") {
        auto text = char_or_string_to_string(v);
        if (!text) return qv::fail(style_option_error(ctx, "LineStyle must be a string"));
        spec.line_style = QV_TRY(parse_line_style_token(ctx, *text));
    } else if (name == "marker") {
        auto text = char_or_string_to_string(v);
        if (!text) return qv::fail(style_option_error(ctx, "Marker must be a string"));
        const std::string_view t = trim_unicode_space(*text);
        if (t.empty()) return qv::fail(style_option_error(ctx, "Marker cannot be empty"));
        if (ascii_lower(t) == "none") {
            spec.marker_none = true;
            spec.marker.reset();
        } else {
            std::size_t len = 0;
            const MarkerKind kind = parse_marker_char(marvex_builtins::decode_utf8_at(t, 0, len));
            if (kind == MarkerKind::None) return qv::fail(style_value_error(ctx, "unsupported Marker " + quoted(t)));
            spec.marker = kind;
            spec.marker_none = false;
        }
    } else if (name == "markersize") {
        spec.marker_size = QV_TRY(positive_option(ctx.builtin, v, "MarkerSize"));
    } else if (name == "displayname" || name == "label") {
        auto text = char_or_string_to_string(v);
        if (!text) return qv::fail(style_option_error(ctx, "DisplayName must be a char array or string"));
        spec.display_name = std::move(*text);
    } else if (name == "markeredgecolor") {
        spec.marker_edge_color = QV_TRY(parse_marker_color_value(ctx, v));
    } else if (name == "markerfacecolor") {
        spec.marker_face_color = QV_TRY(parse_marker_color_value(ctx, v));
    } else if (name == "linestyleorder") {
        spec.line_style_order = QV_TRY(parse_line_style_order(ctx, v));
    } else {
        return qv::fail(style_value_error(ctx, "unsupported option " + quoted(name)));
    }
    return {};
}

ParsedLineStyle resolve(LineStyleSpec spec) {
    ParsedLineStyle out;
    if (spec.marker && !spec.marker_none) {
        out.marker = ParsedMarker{*spec.marker, spec.marker_size, spec.marker_edge_color.value_or(MarkerColor{}),
                                  spec.marker_face_color.value_or(MarkerColor{})};
    }
    out.color_given = spec.color.has_value();
    if (spec.color) out.color = *spec.color;
    if (spec.line_width) out.line_width = *spec.line_width;
    out.line_style_given = spec.line_style.has_value();
    if (spec.line_style) out.line_style = *spec.line_style;
    out.line_style_order = std::move(spec.line_style_order);
    out.label = std::move(spec.display_name);
    return out;
}

// FaceColor and Color of a bar: auto, flat and none, else a colour that resets the alpha.
qv::Status<RuntimeError> apply_bar_face(const StyleParseContext& ctx, const Value& v, BarStyle& style) {
    auto text = char_or_string_to_string(v);
    if (text) {
        const std::string word = trimmed_lower(*text);
        if (word == "auto") {
            style.face_color_flat = false;
            return {};
        }
        if (word == "flat") {
            style.face_color_flat = true;
            style.face_alpha = 1.0f;
            return {};
        }
        if (word == "none") {
            style.face_alpha = 0.0f;
            style.face_color_flat = false;
            return {};
        }
    }
    style.face_color = text ? QV_TRY(parse_bar_color_token(ctx, *text)) : QV_TRY(parse_color_spec(ctx.builtin, v));
    style.face_alpha = 1.0f;
    style.face_color_flat = false;
    return {};
}

qv::Status<RuntimeError> apply_bar_option(const StyleParseContext& ctx, const std::string& name, const Value& v,
                                          BarStyle& style) {
    const std::string_view b = ctx.builtin;
    auto alpha = [&](std::string_view label) -> qv::Result<float, RuntimeError> {
        auto x = value_as_f64(v);
        if (!x) return qv::fail(plot_option_error(b, std::string(label) + " must be numeric"));
        return static_cast<float>(std::clamp(*x, 0.0, 1.0));
    };
    if (name == "color" || name == "facecolor") return apply_bar_face(ctx, v, style);
    if (name == "edgecolor") {
        auto text = char_or_string_to_string(v);
        if (text) {
            const std::string word = trimmed_lower(*text);
            if (word == "auto" || word == "none" || word == "flat") {
                style.edge_color.reset();
                return {};
            }
            style.edge_color = QV_TRY(parse_bar_color_token(ctx, *text));
        } else {
            style.edge_color = QV_TRY(parse_color_spec(b, v));
        }
    } else if (name == "linewidth") {
        style.line_width = QV_TRY(positive_option(b, v, "LineWidth"));
    } else if (name == "facealpha") {
        style.face_alpha = QV_TRY(alpha("FaceAlpha"));
    } else if (name == "edgealpha") {
        style.edge_alpha = QV_TRY(alpha("EdgeAlpha"));
    } else if (name == "barwidth") {
        style.bar_width = QV_TRY(positive_option(b, v, "BarWidth"));
    } else if (name == "label" || name == "displayname") {
        auto text = char_or_string_to_string(v);
        if (!text) return qv::fail(plot_option_error(b, "DisplayName must be a char array or string"));
        style.display_name = std::move(*text);
    } else {
        return qv::fail(style_value_error(ctx, "unsupported option " + quoted(name)));
    }
    return {};
}

}  // namespace
}  // namespace core::style


// ---------------------------------------------------------------------------------------------

std::optional<Rgba> color_from_letter(char32_t c) {
    switch (c) {
        case U'r': case U'R': return Rgba{1, 0, 0, 1};
        case U'g': case U'G': return Rgba{0, 1, 0, 1};
        case U'b': case U'B': return Rgba{0, 0, 1, 1};
        case U'c': case U'C': return Rgba{0, 1, 1, 1};
        case U'm': case U'M': return Rgba{1, 0, 1, 1};
        case U'y': case U'Y': return Rgba{1, 1, 0, 1};
        case U'k': case U'K': return Rgba{0, 0, 0, 1};
        case U'w': case U'W': return Rgba{1, 1, 1, 1};
        default: return std::nullopt;
    }
}

qv::Result<Rgba, RuntimeError> parse_color_spec(std::string_view builtin, const Value& value) {
    if (auto text = char_or_string_to_string(value)) {
        const std::string_view t = marvex_builtins::trim_unicode_space(*text);
        if (marvex_builtins::ascii_lower(t) == "black") return Rgba{0, 0, 0, 1};
        if (!t.empty()) {
            if (auto c = color_from_letter(static_cast<unsigned char>(t[0]))) return *c;
        }
        return qv::fail(plot_option_error(builtin, "unsupported color specification " + core::style::quoted(*text)));
    }
    auto tensor = marvex_builtins::Tensor::try_from_value(value);
    if (!tensor) return qv::fail(plot_option_error(builtin, tensor.error()));
    if (tensor->data.size() != 3) return qv::fail(plot_option_error(builtin, "color vectors must contain three elements"));
    const auto& d = tensor->data;
    return Rgba{static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]), 1.0f};
}

qv::Result<std::vector<Rgba>, RuntimeError> colors_from_rgb_matrix(const Value& value, std::uint64_t n,
                                                                   std::string_view builtin) {
    const marvex_builtins::Tensor t = QV_TRY(tensor_from_value_blocking(value, builtin));
    if (t.cols != 3 && t.cols != 4)
        return qv::fail(plot_option_error(builtin, "color matrices must have three (RGB) or four (RGBA) columns"));
    if (t.rows == 0) return qv::fail(plot_option_error(builtin, "RGB color matrices cannot be empty"));
    if (n != 0 && t.rows != n && t.rows != 1)
        return qv::fail(plot_option_error(
            builtin, "RGB color matrix must have " + std::to_string(n) + " rows or be a single color"));
    const std::uint64_t count = t.rows == 1 && n > 1 ? n : t.rows;
    std::vector<Rgba> colors(count);
    const double* d = t.data.data();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t r = std::min(i, t.rows - 1);
        colors[i] = {static_cast<float>(d[r]), static_cast<float>(d[r + t.rows]), static_cast<float>(d[r + 2 * t.rows]),
                     t.cols == 4 ? static_cast<float>(d[r + 3 * t.rows]) : 1.0f};
    }
    return colors;
}

qv::Result<std::vector<double>, RuntimeError> expand_per_point_values(const Value& value, std::uint64_t n,
                                                                      std::string_view builtin) {
    const marvex_builtins::Tensor t = QV_TRY(tensor_from_value_blocking(value, builtin));
    if (t.data.empty()) return qv::fail(plot_option_error(builtin, "color array cannot be empty"));
    if (t.data.size() == 1 && n > 1) return std::vector<double>(n, t.data[0]);
    if (n != 0 && t.data.size() != n)
        return qv::fail(
            plot_option_error(builtin, "color array must have " + std::to_string(n) + " elements or be scalar"));
    return t.data.vec();
}

ColormapColors colors_from_colormap(std::span<const double> values, const ColorMap& map) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : values) {
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (!(hi > lo)) lo = 0.0, hi = 1.0;
    const double span = std::max(hi - lo, 2.220446049250313e-16);
    ColormapColors out{std::vector<Rgba>(values.size()), {lo, hi}};
    for (std::size_t i = 0; i < values.size(); ++i) {
        double t = (values[i] - lo) / span;
        if (!std::isnan(t)) t = std::clamp(t, 0.0, 1.0);
        const auto rgb = map.map_value(static_cast<float>(t));
        out.colors[i] = {rgb[0], rgb[1], rgb[2], 1.0f};
    }
    return out;
}

qv::Result<bool, RuntimeError> gpu_color_input_shape(std::span<const std::uint64_t> shape, std::uint64_t n,
                                                     std::string_view builtin) {
    if (shape.size() < 2) return qv::fail(plot_option_error(builtin, "color gpuArray inputs must be at least 2-D"));
    const std::uint64_t last = shape.back();
    if (last != 3 && last != 4)
        return qv::fail(
            plot_option_error(builtin, "color gpuArray inputs must have three (RGB) or four (RGBA) columns"));
    const std::uint64_t rows = core::style::shape_product(shape.first(shape.size() - 1));
    if (rows != n)
        return qv::fail(plot_option_error(builtin, "color gpuArray inputs must have " + std::to_string(n) +
                                                       " rows (got " + std::to_string(rows) + ")"));
    return last == 4;
}

qv::Result<void, RuntimeError> check_per_point_count(std::span<const std::uint64_t> shape, std::uint64_t n,
                                                     std::string_view builtin) {
    const std::uint64_t count = core::style::shape_product(shape);
    if (count != n)
        return qv::fail(plot_option_error(builtin, "gpuArray inputs must contain exactly " + std::to_string(n) +
                                                       " elements (got " + std::to_string(count) + ")"));
    return {};
}

// ---------------------------------------------------------------------------------------------

void LineStyleSpec::merge(LineStyleSpec source) {
    if (source.line_style) line_style = source.line_style;
    if (source.color) color = source.color;
    if (source.line_width) line_width = source.line_width;
    if (source.marker_none) {
        marker_none = true;
        marker.reset();
    } else if (source.marker) {
        marker = source.marker;
        marker_none = false;
    }
    if (source.marker_size) marker_size = source.marker_size;
    if (source.marker_edge_color) marker_edge_color = source.marker_edge_color;
    if (source.marker_face_color) marker_face_color = source.marker_face_color;
    if (source.display_name) display_name = std::move(source.display_name);
    if (source.line_style_order) line_style_order = std::move(source.line_style_order);
}

MarkerKind parse_marker_char(char32_t c) {
    switch (c) {
        case U'o': case U'O': return MarkerKind::Circle;
        case U'+': return MarkerKind::Plus;
        case U'*': return MarkerKind::Star;
        case U'.': return MarkerKind::Point;
        case U'x': case U'X': return MarkerKind::Cross;
        case U'^': return MarkerKind::TriangleUp;
        case U'v': return MarkerKind::TriangleDown;
        case U'<': return MarkerKind::TriangleLeft;
        case U'>': return MarkerKind::TriangleRight;
        case U's': case U'S': return MarkerKind::Square;
        case U'd': case U'D': return MarkerKind::Diamond;
        case U'p': case U'P': return MarkerKind::Pentagram;
        case U'h': case U'H': return MarkerKind::Hexagram;
        default: return MarkerKind::None;
    }
}

qv::Result<LineStyle, RuntimeError> parse_line_style_token(const StyleParseContext& ctx, std::string_view text) {
    const std::string_view t = marvex_builtins::trim_unicode_space(text);
    if (t == "-") return LineStyle::Solid;
    if (t == "--") return LineStyle::Dashed;
    if (t == ":") return LineStyle::Dotted;
    if (t == "-.") return LineStyle::DashDot;
    return qv::fail(style_value_error(ctx, "unsupported LineStyle " + core::style::quoted(t)));
}

qv::Result<MarkerColor, RuntimeError> parse_marker_color_value(const StyleParseContext& ctx, const Value& value) {
    if (auto text = char_or_string_to_string(value)) {
        const std::string word = core::style::trimmed_lower(*text);
        if (word == "auto") return MarkerColor{MarkerColor::Kind::Auto, {}};
        if (word == "none") return MarkerColor{MarkerColor::Kind::None, {}};
        if (word == "flat") return MarkerColor{MarkerColor::Kind::Flat, {}};
    }
    return MarkerColor{MarkerColor::Kind::Rgba, QV_TRY(parse_color_spec(ctx.builtin, value))};
}

bool is_style_option_name(std::string_view text) {
    static constexpr std::string_view kNames[] = {"color",      "label",      "marker",      "linewidth",
                                                  "linestyle",  "markersize", "displayname", "linestyleorder",
                                                  "markeredgecolor", "markerfacecolor"};
    const std::string t = core::style::trimmed_lower(text);
    return std::find(std::begin(kNames), std::end(kNames), t) != std::end(kNames);
}

RuntimeError style_option_error(const StyleParseContext& ctx, std::string_view text) {
    return plot_option_error(ctx.builtin, text);
}

RuntimeError style_value_error(const StyleParseContext& ctx, std::string text) {
    return plot_option_error(ctx.builtin, text);
}

qv::Result<ParsedLineStyle, RuntimeError> parse_line_style_options(std::span<const Value> args,
                                                                   const StyleParseContext& ctx) {
    if (args.empty()) return ParsedLineStyle{};
    if (ctx.refuse_leading_data && is_numeric_value(args[0]))
        return qv::fail(style_option_error(ctx, "additional data series must precede style arguments"));
    LineStyleSpec spec;
    if (auto text = char_or_string_to_string(args[0]);
        text && !marvex_builtins::trim_unicode_space(*text).empty() && !is_style_option_name(*text)) {
        spec.merge(QV_TRY(core::style::parse_line_spec(ctx, *text)));
        args = args.subspan(1);
    }
    if (!args.empty()) {
        if (ctx.refuse_interleaved_data && is_numeric_value(args[0]))
            return qv::fail(style_option_error(ctx, "per-series styles interleaved with data are not supported yet"));
        if (args.size() % 2 != 0) return qv::fail(style_option_error(ctx, "name-value arguments must come in pairs"));
        LineStyleSpec options;
        for (std::size_t i = 0; i < args.size(); i += 2) {
            auto name = char_or_string_to_string(args[i]);
            if (!name) return qv::fail(style_option_error(ctx, "option names must be char arrays or strings"));
            QV_CHECK(core::style::apply_line_option(ctx, core::style::trimmed_lower(*name), args[i + 1], options));
        }
        spec.merge(std::move(options));
    }
    return core::style::resolve(std::move(spec));
}

// ---------------------------------------------------------------------------------------------

RuntimeError plot_option_error(std::string_view builtin, std::string_view text) {
    return plot_message_error(builtin, text);
}

bool is_bar_option_name(std::string_view text) {
    static constexpr std::string_view kNames[] = {"color",     "label",     "barwidth",  "facecolor",  "edgecolor",
                                                  "linewidth", "facealpha", "edgealpha", "displayname"};
    const std::string t = core::style::trimmed_lower(text);
    return std::find(std::begin(kNames), std::end(kNames), t) != std::end(kNames);
}

qv::Result<Rgba, RuntimeError> parse_bar_color_token(const StyleParseContext& ctx, std::string_view text) {
    const std::string_view t = marvex_builtins::trim_unicode_space(text);
    if (!t.empty()) {
        if (auto c = color_from_letter(static_cast<unsigned char>(t[0]))) return *c;
    }
    return qv::fail(style_value_error(ctx, "unsupported color specification " + core::style::quoted(text)));
}

qv::Result<BarStyle, RuntimeError> parse_bar_style_args(std::string_view builtin, std::span<const Value> args,
                                                        Rgba default_color, float default_width) {
    BarStyle style;
    style.face_color = default_color;
    style.bar_width = std::clamp(default_width, 0.1f, 1.0f);
    const StyleParseContext ctx{builtin};
    std::vector<const Value*> rest;
    bool value_next = false;
    for (const Value& v : args) {
        if (value_next) {
            rest.push_back(&v);
            value_next = false;
            continue;
        }
        auto text = char_or_string_to_string(v);
        const std::string word = text ? core::style::trimmed_lower(*text) : std::string();
        if (text && (word == "stacked" || word == "grouped")) {
            style.stacked = word == "stacked";
            continue;
        }
        value_next = text && is_bar_option_name(*text);
        rest.push_back(&v);
    }
    std::span<const Value* const> pending(rest);
    if (pending.empty()) return style;
    if (auto text = char_or_string_to_string(*pending[0]);
        text && !marvex_builtins::trim_unicode_space(*text).empty() && !is_bar_option_name(*text)) {
        style.face_color = QV_TRY(parse_bar_color_token(ctx, marvex_builtins::trim_unicode_space(*text)));
        pending = pending.subspan(1);
    }
    if (pending.size() % 2 != 0) return qv::fail(plot_option_error(builtin, "name-value arguments must come in pairs"));
    for (std::size_t i = 0; i < pending.size(); i += 2) {
        auto name = char_or_string_to_string(*pending[i]);
        if (!name) return qv::fail(plot_option_error(builtin, "option names must be char arrays or strings"));
        QV_CHECK(core::style::apply_bar_option(ctx, core::style::trimmed_lower(*name), *pending[i + 1], style));
    }
    return style;
}

void apply_bar_style(marvex_plot::plots::BarChart& chart, const BarStyle& style, std::string_view default_label) {
    const bool packed = chart.gpu_vertices.has_value();
    const uint64_t n = chart.bar_count;
    if (style.face_color_flat) {
        if (n > 0) {
            std::vector<Rgba> colors(n);
            for (uint64_t i = 0; i < n; ++i) {
                colors[i] = kBarPalette[i % kBarPalette.size()];
                colors[i][3] = style.face_alpha;
            }
            chart.per_bar_colors = std::move(colors);
            chart.gpu_vertices.reset();
            chart.gpu_vertex_count.reset();
            chart.gpu_bounds.reset();
            chart.dirty = true;
        }
    } else {
        if (chart.per_bar_colors) {
            chart.per_bar_colors.reset();
            chart.dirty = true;
        }
        chart.color = style.face_color;
        chart.color[3] *= style.face_alpha;
        if (!packed) chart.dirty = true;
    }
    chart.bar_width = std::clamp(style.bar_width, 0.1f, 1.0f);
    if (style.edge_color) {
        Rgba edge = *style.edge_color;
        edge[3] *= style.edge_alpha;
        chart.outline_color = edge;
        chart.outline_width = std::max(style.line_width, 0.1f);
        if (!chart.gpu_vertices) chart.dirty = true;
    } else {
        chart.outline_color.reset();
    }
    if (style.display_name) {
        chart.label = *style.display_name;
    } else if (!chart.label) {
        chart.label = std::string(default_label);
    }
}

}  // namespace marvex_runtime::builtins::plotting
