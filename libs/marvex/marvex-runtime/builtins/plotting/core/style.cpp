// Colour specifications, line specifications and the helpers the style parsers share.
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style_parse.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::style {

using marvex_builtins::ascii_lower;
using marvex_builtins::trim_unicode_space;

// Trimming and lower-casing happen together here so that keyword and option-name tests can compare
// against plain lower-case literals: " LineWidth " matches "linewidth".
std::string trimmed_lower(std::string_view text) {
    return ascii_lower(trim_unicode_space(text));
}

std::string quoted(std::string_view text) {
    return "`" + std::string(text) + "`";
}

// One code point may become several bytes, which is why the result is a string and not a char:
// U+00D7 gives two bytes.
std::string char_text(char32_t c) {
    std::string out;
    marvex_builtins::append_utf8(out, c);
    return out;
}

// An empty span gives 1, the neutral start value, and a zero dimension makes the whole product 0.
std::uint64_t shape_product(std::span<const std::uint64_t> dims) {
    std::uint64_t p = 1;
    for (std::uint64_t d : dims) p *= d;
    return p;
}

// A positive number option: "<Name> must be numeric" / "<Name> must be positive" (NaN passes).
qv::Result<float, RuntimeError> positive_option(std::string_view builtin, const Value& v, std::string_view name) {
    auto x = value_as_f64(v);
    if (!x) return qv::fail(plot_option_error(builtin, std::string(name) + " must be numeric"));
    // Comparing NaN with <= yields false, which is how it gets past this test. Rewriting the
    // condition as !(*x > 0) would start to reject it.
    if (*x <= 0) return qv::fail(plot_option_error(builtin, std::string(name) + " must be positive"));
    return static_cast<float>(*x);
}

}  // namespace core::style

// ---------------------------------------------------------------------------------------------

std::optional<Rgba> color_from_letter(char32_t c) {
    // Letters match in either case and every colour is opaque. An unknown letter gives nullopt,
    // not an error, so that each caller can word its own message.
    switch (c) {
        case U'r':
        case U'R': return Rgba{1, 0, 0, 1};
        case U'g':
        case U'G': return Rgba{0, 1, 0, 1};
        case U'b':
        case U'B': return Rgba{0, 0, 1, 1};
        case U'c':
        case U'C': return Rgba{0, 1, 1, 1};
        case U'm':
        case U'M': return Rgba{1, 0, 1, 1};
        case U'y':
        case U'Y': return Rgba{1, 1, 0, 1};
        case U'k':
        case U'K': return Rgba{0, 0, 0, 1};
        case U'w':
        case U'W': return Rgba{1, 1, 1, 1};
        default: return std::nullopt;
    }
}

qv::Result<Rgba, RuntimeError> parse_color_spec(std::string_view builtin, const Value& value) {
    if (auto text = char_or_string_to_string(value)) {
        const std::string_view t = marvex_builtins::trim_unicode_space(*text);
        // Must come before the letter lookup, which sees only the first character and would turn
        // "black" into blue.
        if (marvex_builtins::ascii_lower(t) == "black") return Rgba{0, 0, 0, 1};
        if (!t.empty()) {
            // Only the first byte decides, so "r" and "red" both give red. The cast to unsigned
            // char keeps bytes of 0x80 and above from becoming negative and then huge when
            // widened; as 128 to 255 they match no letter.
            if (auto c = color_from_letter(static_cast<unsigned char>(t[0]))) return *c;
        }
        // Reached by blank text as well as by unknown letters. The message quotes the text as
        // given, before trimming.
        return qv::fail(plot_option_error(builtin, "unsupported color specification " + core::style::quoted(*text)));
    }
    auto tensor = marvex_builtins::Tensor::try_from_value(value);
    if (!tensor) return qv::fail(plot_option_error(builtin, tensor.error()));
    // Counts elements and ignores the shape, so a row and a column of three are both accepted. The
    // components are passed on without a range check, and alpha is always 1.
    if (tensor->data.size() != 3)
        return qv::fail(plot_option_error(builtin, "color vectors must contain three elements"));
    const auto& d = tensor->data;
    return Rgba{static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]), 1.0f};
}

qv::Result<std::vector<Rgba>, RuntimeError> colors_from_rgb_matrix(const Value& value, std::uint64_t n,
                                                                   std::string_view builtin) {
    const marvex_builtins::Tensor t = QV_TRY(tensor_from_value_blocking(value, builtin));
    if (t.cols != 3 && t.cols != 4)
        return qv::fail(plot_option_error(builtin, "color matrices must have three (RGB) or four (RGBA) columns"));
    if (t.rows == 0) return qv::fail(plot_option_error(builtin, "RGB color matrices cannot be empty"));
    // With n equal to 0 the caller sets no row count, and whatever the matrix holds is accepted.
    if (n != 0 && t.rows != n && t.rows != 1)
        return qv::fail(plot_option_error(
            builtin, "RGB color matrix must have " + std::to_string(n) + " rows or be a single color"));
    // One row with n = 5 gives 5 colours, 4 rows with n = 4 give 4, and n = 0 gives as many as
    // there are rows.
    const std::uint64_t count = t.rows == 1 && n > 1 ? n : t.rows;
    std::vector<Rgba> colors(count);
    const double* d = t.data.data();
    for (std::uint64_t i = 0; i < count; ++i) {
        // For a repeated single row this stays at 0; otherwise it equals i. The empty-matrix check
        // above keeps the unsigned t.rows - 1 from wrapping.
        const std::uint64_t r = std::min(i, t.rows - 1);
        // The data is column-major, so neighbouring channels of one row lie t.rows apart. With 4
        // rows, row 1 reads red at d[1], green at d[5], blue at d[9] and alpha, if there is a
        // fourth column, at d[13].
        colors[i] = {static_cast<float>(d[r]), static_cast<float>(d[r + t.rows]), static_cast<float>(d[r + 2 * t.rows]),
                     t.cols == 4 ? static_cast<float>(d[r + 3 * t.rows]) : 1.0f};
    }
    return colors;
}

qv::Result<std::vector<double>, RuntimeError> expand_per_point_values(const Value& value, std::uint64_t n,
                                                                      std::string_view builtin) {
    const marvex_builtins::Tensor t = QV_TRY(tensor_from_value_blocking(value, builtin));
    if (t.data.empty()) return qv::fail(plot_option_error(builtin, "color array cannot be empty"));
    // Repeats a scalar for each point. When n is 0 or 1 a scalar needs no repeating and falls
    // through to the plain return below.
    if (t.data.size() == 1 && n > 1) return std::vector<double>(n, t.data[0]);
    if (n != 0 && t.data.size() != n)
        return qv::fail(
            plot_option_error(builtin, "color array must have " + std::to_string(n) + " elements or be scalar"));
    return t.data.vec();
}

ColormapColors colors_from_colormap(std::span<const double> values, const ColorMap& map) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : values) {
        // NaN and infinities must not take part in the limits; a single infinity would otherwise
        // make the span infinite and flatten the finite values onto one colour.
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Covers two cases: no finite value, where lo is still +infinity and hi -infinity, and all
    // finite values equal. Both use the limits 0 to 1, so the values {5, 5} give t = 5, clamped to
    // 1, the upper end of the map.
    if (!(hi > lo)) lo = 0.0, hi = 1.0;
    const double span = std::max(hi - lo, 2.220446049250313e-16);
    ColormapColors out{std::vector<Rgba>(values.size()), {lo, hi}};
    for (std::size_t i = 0; i < values.size(); ++i) {
        // For the values {2, 4, 6} the span is 4 and t becomes 0, 0.5 and 1. Infinities clamp to
        // the ends of the map, while NaN is handed to map_value as it is.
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
    // The last dimension holds the channels and all the others multiply into the row count, so the
    // shape {10, 20, 3} stands for 200 RGB rows. Unlike colors_from_rgb_matrix, a single row is
    // not repeated and n = 0 does not lift the check.
    const std::uint64_t rows = core::style::shape_product(shape.first(shape.size() - 1));
    if (rows != n)
        return qv::fail(plot_option_error(builtin, "color gpuArray inputs must have " + std::to_string(n) +
                                                       " rows (got " + std::to_string(rows) + ")"));
    return last == 4;
}

qv::Result<void, RuntimeError> check_per_point_count(std::span<const std::uint64_t> shape, std::uint64_t n,
                                                     std::string_view builtin) {
    const std::uint64_t count = core::style::shape_product(shape);
    // Only the total counts, not the layout: {1, 6} and {2, 3} both pass for n = 6. There is no
    // scalar expansion as in expand_per_point_values.
    if (count != n)
        return qv::fail(plot_option_error(builtin, "gpuArray inputs must contain exactly " + std::to_string(n) +
                                                       " elements (got " + std::to_string(count) + ")"));
    return {};
}

// ---------------------------------------------------------------------------------------------

void LineStyleSpec::merge(LineStyleSpec source) {
    // An unset optional in source means "not given" and leaves the field alone, so merging
    // specifications in sequence lets the later one win field by field.
    if (source.line_style) line_style = source.line_style;
    if (source.color) color = source.color;
    if (source.line_width) line_width = source.line_width;
    // marker_none is looked at first, so it beats a marker set in the same source. Each branch
    // also clears the opposite field; otherwise an earlier "none" would linger beside a newly
    // given marker, or the reverse.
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
    // Any character outside the table gives None, so that result also tells a caller that the
    // character is not a marker.
    switch (c) {
        case U'o':
        case U'O': return MarkerKind::Circle;
        case U'+': return MarkerKind::Plus;
        case U'*': return MarkerKind::Star;
        case U'.': return MarkerKind::Point;
        case U'x':
        case U'X': return MarkerKind::Cross;
        case U'^': return MarkerKind::TriangleUp;
        case U'v': return MarkerKind::TriangleDown;
        case U'<': return MarkerKind::TriangleLeft;
        case U'>': return MarkerKind::TriangleRight;
        case U's':
        case U'S': return MarkerKind::Square;
        case U'd':
        case U'D': return MarkerKind::Diamond;
        case U'p':
        case U'P': return MarkerKind::Pentagram;
        case U'h':
        case U'H': return MarkerKind::Hexagram;
        default: return MarkerKind::None;
    }
}

qv::Result<LineStyle, RuntimeError> parse_line_style_token(const StyleParseContext& ctx, std::string_view text) {
    const std::string_view t = marvex_builtins::trim_unicode_space(text);
    // The whole trimmed token is compared, never a prefix, so "--" and "-." are not mistaken for
    // "-". Anything else, blank text included, ends in the error.
    if (t == "-") return LineStyle::Solid;
    if (t == "--") return LineStyle::Dashed;
    if (t == ":") return LineStyle::Dotted;
    if (t == "-.") return LineStyle::DashDot;
    return qv::fail(style_value_error(ctx, "unsupported LineStyle " + core::style::quoted(t)));
}

qv::Result<MarkerColor, RuntimeError> parse_marker_color_value(const StyleParseContext& ctx, const Value& value) {
    if (auto text = char_or_string_to_string(value)) {
        // The keywords are tested before the colour parser, which knows none of them and would
        // report them as unsupported colours.
        const std::string word = core::style::trimmed_lower(*text);
        if (word == "auto") return MarkerColor{MarkerColor::Kind::Auto, {}};
        if (word == "none") return MarkerColor{MarkerColor::Kind::None, {}};
        if (word == "flat") return MarkerColor{MarkerColor::Kind::Flat, {}};
    }
    // Text that is no keyword arrives here together with numeric vectors, so "red" and [1 0 0]
    // give the same result. A colour error is returned unchanged.
    return MarkerColor{MarkerColor::Kind::Rgba, QV_TRY(parse_color_spec(ctx.builtin, value))};
}

bool is_style_option_name(std::string_view text) {
    static constexpr std::string_view kNames[] = {"color",           "label",          "marker",      "linewidth",
                                                  "linestyle",       "markersize",     "displayname", "linestyleorder",
                                                  "markeredgecolor", "markerfacecolor"};
    // The names in the table must stay lower case, since the input is lowered before the
    // comparison. The match is on the full name; abbreviations are not recognised.
    const std::string t = core::style::trimmed_lower(text);
    return std::find(std::begin(kNames), std::end(kNames), t) != std::end(kNames);
}

RuntimeError style_option_error(const StyleParseContext& ctx, std::string_view text) {
    // Of the context only the builtin name is used; the two refuse flags have no effect on the
    // message.
    return plot_option_error(ctx.builtin, text);
}

RuntimeError style_value_error(const StyleParseContext& ctx, std::string text) {
    return plot_option_error(ctx.builtin, text);
}

RuntimeError plot_option_error(std::string_view builtin, std::string_view text) {
    // style_option_error and style_value_error both end here, so a change to this call alters the
    // form of their messages too.
    return plot_message_error(builtin, text);
}

}  // namespace marvex_runtime::builtins::plotting
