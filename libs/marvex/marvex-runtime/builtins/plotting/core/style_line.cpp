// Line specifications and line-style options.
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style_parse.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::style {
namespace {

// The leading line specification, character by character, as given.
qv::Result<LineStyleSpec, RuntimeError> parse_line_spec(const StyleParseContext& ctx, std::string_view text) {
    LineStyleSpec spec;
    // Decoding to code points first makes each step of the loop one whole character, so the error
    // for an unknown token can quote it complete.
    const std::vector<char32_t> chars = marvex_builtins::decode_utf8(text);
    // Tokens may come in any order, and a later one of the same kind replaces an earlier one. In
    // "r--o" the letter sets red, the two dashes set Dashed in a single step, and the last
    // character sets the circle marker.
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == U'-') {
            // Past the end the look-ahead is 0, which matches neither case below, so a closing
            // dash as in "r-" is read as Solid.
            const char32_t next = i + 1 < chars.size() ? chars[i + 1] : 0;
            if (next == U'-' || next == U'.') {
                spec.line_style = next == U'-' ? LineStyle::Dashed : LineStyle::DashDot;
                // Skips the second character of the pair. Without this the second dash of "--"
                // would be read again and turn the style into Solid, and the dot of "-." would
                // become a point marker.
                ++i;
            } else {
                spec.line_style = LineStyle::Solid;
            }
        } else if (c == U':') {
            spec.line_style = LineStyle::Dotted;
        } else if (std::u32string_view(U"opsvx*+.<>^dh").find(c) != std::u32string_view::npos) {
            spec.marker = parse_marker_char(c);
            // Kept in step with the marker, because resolve() drops a marker while this flag is
            // set.
            spec.marker_none = false;
        } else if (auto color = color_from_letter(c)) {
            spec.color = *color;
        } else {
            // Blanks end up here too, since the text arrives untrimmed: "r- " fails on its last
            // character.
            return qv::fail(style_value_error(ctx, "unrecognised style token " + quoted(char_text(c))));
        }
    }
    return spec;
}

// The three accepted forms are first reduced to a list of texts, so that one loop at the end
// validates them all.
qv::Result<std::vector<LineStyle>, RuntimeError> parse_line_style_order(const StyleParseContext& ctx, const Value& v) {
    std::vector<std::string> texts;
    if (auto* a = v.get_if<marvex_builtins::StringArray>()) {
        texts.assign(a->data.begin(), a->data.end());
    } else if (auto* cell = v.get_if<marvex_builtins::CellArray>()) {
        auto cells = cell_texts(*cell);
        if (!cells) {
            // The error of cell_texts is the position of the offending entry, counted from zero.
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
    // Catches an empty string array or cell array. A single text always adds one entry, so a blank
    // one is left for parse_line_style_token to refuse.
    if (texts.empty()) return qv::fail(style_option_error(ctx, "LineStyleOrder cannot be empty"));
    std::vector<LineStyle> order;
    for (const std::string& t : texts) order.push_back(QV_TRY(parse_line_style_token(ctx, t)));
    return order;
}

// Expects the name already trimmed and in lower case, as the caller passes it. Each value is
// parsed before it is stored, and a name given twice keeps the last value.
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
            // Recorded as an explicit "none" and not just as a missing marker, so that merging can
            // cancel a marker from the leading specification: "o" followed by Marker "none" draws
            // no marker.
            spec.marker_none = true;
            spec.marker.reset();
        } else {
            std::size_t len = 0;
            // Only the first character decides. "square" is read as `s` and accepted, while
            // "circle" is read as `c`, which is no marker.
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
        // The text is kept as given, surrounding blanks included.
        spec.display_name = std::move(*text);
    } else if (name == "markeredgecolor") {
        spec.marker_edge_color = QV_TRY(parse_marker_color_value(ctx, v));
    } else if (name == "markerfacecolor") {
        spec.marker_face_color = QV_TRY(parse_marker_color_value(ctx, v));
    } else if (name == "linestyleorder") {
        spec.line_style_order = QV_TRY(parse_line_style_order(ctx, v));
    } else {
        // The message shows the name in its normalised form, so " FooBar " is reported as
        // `foobar`.
        return qv::fail(style_value_error(ctx, "unsupported option " + quoted(name)));
    }
    return {};
}

// Turns "given or not" fields into final values. What was not given keeps the default of
// ParsedLineStyle, and size or colours set without a marker are dropped.
ParsedLineStyle resolve(LineStyleSpec spec) {
    ParsedLineStyle out;
    if (spec.marker && !spec.marker_none) {
        out.marker = ParsedMarker{*spec.marker, spec.marker_size, spec.marker_edge_color.value_or(MarkerColor{}),
                                  spec.marker_face_color.value_or(MarkerColor{})};
    }
    // Lets a caller tell a colour the user asked for from a default that happens to be equal.
    out.color_given = spec.color.has_value();
    if (spec.color) out.color = *spec.color;
    if (spec.line_width) out.line_width = *spec.line_width;
    out.line_style_given = spec.line_style.has_value();
    if (spec.line_style) out.line_style = *spec.line_style;
    out.line_style_order = std::move(spec.line_style_order);
    out.label = std::move(spec.display_name);
    return out;
}

}  // namespace
}  // namespace core::style

qv::Result<ParsedLineStyle, RuntimeError> parse_line_style_options(std::span<const Value> args,
                                                                   const StyleParseContext& ctx) {
    if (args.empty()) return ParsedLineStyle{};
    // Has to come before the option loop, which would otherwise answer a leading number with the
    // less helpful message about option names.
    if (ctx.refuse_leading_data && is_numeric_value(args[0]))
        return qv::fail(style_option_error(ctx, "additional data series must precede style arguments"));
    LineStyleSpec spec;
    // The first argument is a line specification only if it is text, is not blank and is not an
    // option name. Otherwise it stays in the list and is treated as the first name of a pair.
    if (auto text = char_or_string_to_string(args[0]);
        text && !marvex_builtins::trim_unicode_space(*text).empty() && !is_style_option_name(*text)) {
        spec.merge(QV_TRY(core::style::parse_line_spec(ctx, *text)));
        args = args.subspan(1);
    }
    if (!args.empty()) {
        // Tested before the pair count: in ("r", 3) one argument is left over, which would
        // otherwise be reported as an incomplete pair.
        if (ctx.refuse_interleaved_data && is_numeric_value(args[0]))
            return qv::fail(style_option_error(ctx, "per-series styles interleaved with data are not supported yet"));
        // The even count is what makes reading args[i + 1] below valid.
        if (args.size() % 2 != 0) return qv::fail(style_option_error(ctx, "name-value arguments must come in pairs"));
        // Options are gathered on their own and then merged over the leading specification, so
        // ("r", "Color", "b") comes out blue.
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

}  // namespace marvex_runtime::builtins::plotting
