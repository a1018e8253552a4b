// Bar style options.
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"

#include <algorithm>

#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style_parse.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::style {
namespace {

// FaceColor and Color of a bar: auto, flat and none, else a colour that resets the alpha.
qv::Status<RuntimeError> apply_bar_face(const StyleParseContext& ctx, const Value& v, BarStyle& style) {
    auto text = char_or_string_to_string(v);
    if (text) {
        const std::string word = trimmed_lower(*text);
        if (word == "auto") {
            // Only the flat mode is switched off; the colour and alpha keep what the defaults or
            // earlier options set.
            style.face_color_flat = false;
            return {};
        }
        if (word == "flat") {
            style.face_color_flat = true;
            // Needed because an earlier "none" may have left the alpha at 0, which would make the
            // palette colours invisible.
            style.face_alpha = 1.0f;
            return {};
        }
        if (word == "none") {
            // No face is expressed as zero alpha, which apply_bar_style carries into the chart
            // colour; the stored face colour itself is kept.
            style.face_alpha = 0.0f;
            style.face_color_flat = false;
            return {};
        }
    }
    // The style is changed only once the colour has parsed. Resetting the alpha afterwards makes
    // option order matter: FaceAlpha 0.5 followed by FaceColor "r" ends at alpha 1, the reverse
    // order at 0.5.
    style.face_color = text ? QV_TRY(parse_bar_color_token(ctx, *text)) : QV_TRY(parse_color_spec(ctx.builtin, v));
    style.face_alpha = 1.0f;
    style.face_color_flat = false;
    return {};
}

qv::Status<RuntimeError> apply_bar_option(const StyleParseContext& ctx, const std::string& name, const Value& v,
                                          BarStyle& style) {
    // Expects name already trimmed and lower-cased, as parse_bar_style_args passes it. The names
    // handled below must match the table in is_bar_option_name, which decides there which argument
    // is taken as a value.
    const std::string_view b = ctx.builtin;
    auto alpha = [&](std::string_view label) -> qv::Result<float, RuntimeError> {
        auto x = value_as_f64(v);
        if (!x) return qv::fail(plot_option_error(b, std::string(label) + " must be numeric"));
        // Out-of-range alphas are pulled to the nearest bound and not refused: 1.5 becomes 1 and
        // -0.2 becomes 0.
        return static_cast<float>(std::clamp(*x, 0.0, 1.0));
    };
    if (name == "color" || name == "facecolor") return apply_bar_face(ctx, v, style);
    if (name == "edgecolor") {
        auto text = char_or_string_to_string(v);
        if (text) {
            const std::string word = trimmed_lower(*text);
            if (word == "auto" || word == "none" || word == "flat") {
                // All three words drop the explicit edge colour, and apply_bar_style then removes
                // the chart's outline.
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

bool is_bar_option_name(std::string_view text) {
    static constexpr std::string_view kNames[] = {"color",     "label",     "barwidth",  "facecolor",  "edgecolor",
                                                  "linewidth", "facealpha", "edgealpha", "displayname"};
    const std::string t = core::style::trimmed_lower(text);
    return std::find(std::begin(kNames), std::end(kNames), t) != std::end(kNames);
}

qv::Result<Rgba, RuntimeError> parse_bar_color_token(const StyleParseContext& ctx, std::string_view text) {
    const std::string_view t = marvex_builtins::trim_unicode_space(text);
    if (!t.empty()) {
        // The first letter alone decides, so "r" and "red" are the same. Blank text skips the
        // lookup and gets the error.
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
        // The argument after an option name is kept unread, so that DisplayName followed by
        // "stacked" sets a label and does not change the layout.
        if (value_next) {
            rest.push_back(&v);
            value_next = false;
            continue;
        }
        auto text = char_or_string_to_string(v);
        const std::string word = text ? core::style::trimmed_lower(*text) : std::string();
        // Layout words may stand anywhere but in a value position. They are left out of rest, so
        // they do not upset the pairing below, and the last one wins.
        if (text && (word == "stacked" || word == "grouped")) {
            style.stacked = word == "stacked";
            continue;
        }
        value_next = text && is_bar_option_name(*text);
        rest.push_back(&v);
    }
    std::span<const Value* const> pending(rest);
    if (pending.empty()) return style;
    // A leading text that is neither blank nor an option name is a colour shorthand. For "r",
    // "LineWidth", 2 it takes "r" and leaves one complete pair, which is why the even-count check
    // comes after it.
    if (auto text = char_or_string_to_string(*pending[0]);
        text && !marvex_builtins::trim_unicode_space(*text).empty() && !is_bar_option_name(*text)) {
        style.face_color = QV_TRY(parse_bar_color_token(ctx, marvex_builtins::trim_unicode_space(*text)));
        pending = pending.subspan(1);
    }
    if (pending.size() % 2 != 0) return qv::fail(plot_option_error(builtin, "name-value arguments must come in pairs"));
    for (std::size_t i = 0; i < pending.size(); i += 2) {
        auto name = char_or_string_to_string(*pending[i]);
        if (!name) return qv::fail(plot_option_error(builtin, "option names must be char arrays or strings"));
        // Pairs are applied in order, so a later option overrides an earlier one; the first
        // failure returns its error and no style.
        QV_CHECK(core::style::apply_bar_option(ctx, core::style::trimmed_lower(*name), *pending[i + 1], style));
    }
    return style;
}

void apply_bar_style(marvex_plot::plots::BarChart& chart, const BarStyle& style, std::string_view default_label) {
    // Read before the flat branch can drop the vertices; it records how the chart came in.
    const bool packed = chart.gpu_vertices.has_value();
    const uint64_t n = chart.bar_count;
    if (style.face_color_flat) {
        if (n > 0) {
            std::vector<Rgba> colors(n);
            for (uint64_t i = 0; i < n; ++i) {
                // The palette repeats after seven entries, so bar 7, counting from 0, has the
                // colour of bar 0.
                colors[i] = kBarPalette[i % kBarPalette.size()];
                colors[i][3] = style.face_alpha;
            }
            chart.per_bar_colors = std::move(colors);
            // Packed vertices would still carry the old colours, so they are dropped along with
            // their count and bounds, and the chart is marked dirty. With no bars, nothing in this
            // branch changes.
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
        // Here the face alpha multiplies the colour's own alpha, so 0.5 and 0.5 give 0.25; the
        // flat branch assigns it instead.
        chart.color[3] *= style.face_alpha;
        if (!packed) chart.dirty = true;
    }
    // Clamped again because a BarWidth option is only checked to be positive: 3 becomes 1.
    chart.bar_width = std::clamp(style.bar_width, 0.1f, 1.0f);
    if (style.edge_color) {
        Rgba edge = *style.edge_color;
        edge[3] *= style.edge_alpha;
        chart.outline_color = edge;
        chart.outline_width = std::max(style.line_width, 0.1f);
        // Asks the chart again instead of using packed, since the flat branch may have released
        // the vertices in the meantime.
        if (!chart.gpu_vertices) chart.dirty = true;
    } else {
        chart.outline_color.reset();
    }
    // A name from the style replaces any existing label, even if it is empty; the default only
    // fills a chart that has none.
    if (style.display_name) {
        chart.label = *style.display_name;
    } else if (!chart.label) {
        chart.label = std::string(default_label);
    }
}

}  // namespace marvex_runtime::builtins::plotting
