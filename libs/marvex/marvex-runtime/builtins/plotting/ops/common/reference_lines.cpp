// xline and yline: coordinates, the label-or-style grammar and the reference-line records.
#include <cmath>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_inputs.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_plot.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

// Draws one or more vertical or horizontal reference lines and returns their handles. The first
// argument gives the coordinates; the rest is sorted into the line's own options, a label, and
// style tokens that are kept aside and parsed together at the end. The outcome is a prototype line
// that is copied once per coordinate and placed as a single plot operation. The two "given" flags
// link the sorting to the prototype: they tell a colour or width the caller asked for from one the
// style parser filled in.
struct ReferenceLineOptions {
    std::vector<Value> tokens;
    std::optional<std::string> label;
    std::string label_orientation = "aligned";
    bool visible = true;
    bool color_given = false;
    bool width_given = false;
};

// Scalars give one coordinate and a tensor gives all its elements in storage order, whatever its
// shape. An empty tensor is refused, so on success the result has at least one value.
qv::Result<std::vector<double>, RuntimeError> reference_coordinates(std::string_view builtin, const Value& v) {
    std::vector<double> values;
    if (auto* i = v.get_if<marvex_builtins::IntValue>()) {
        values.push_back(static_cast<double>(i->to_i64()));
    } else if (auto* d = v.get_if<double>()) {
        values.push_back(*d);
    } else if (auto* b = v.get_if<bool>()) {
        values.push_back(*b ? 1.0 : 0.0);
    } else if (auto* t = v.get_if<Tensor>()) {
        if (t->data.empty()) return qv::fail(plot_option_error(builtin, "coordinate vector cannot be empty"));
        values.assign(t->data.begin(), t->data.end());
    } else {
        auto converted = Tensor::try_from_value(v);
        return qv::fail(plot_message_error(builtin, converted ? "cannot convert value to Tensor" : converted.error()));
    }
    // One NaN or infinity refuses the whole call, before a line has been placed.
    for (double x : values)
        if (!std::isfinite(x)) return qv::fail(plot_option_error(builtin, "coordinate values must be finite"));
    return values;
}

// Looks for a colour in a token that has already been accepted as a line style: "r--" has one,
// "--" has none.
bool has_colour_letter(std::string_view text) {
    for (char c : text)
        if (color_from_letter(static_cast<char32_t>(c))) return true;
    return false;
}

// Tries each argument as an option name first, then as a style token, and last as the label, so a
// text that reads as a style cannot be a positional label. For "Limit", "r--", "LineWidth", 2,
// where the style parser refuses "Limit", that text becomes the label, the other three become
// tokens, and both flags are set.
qv::Result<ReferenceLineOptions, RuntimeError> reference_options(std::string_view builtin,
                                                                 std::span<const Value> args) {
    ReferenceLineOptions out;
    const StyleParseContext ctx{.builtin = builtin};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto text = char_or_string_to_string(args[i]);
        if (!text) return qv::fail(plot_option_error(builtin, "style and option names must be strings"));
        const std::string word = marvex_builtins::ascii_lower(*text);
        const bool takes_value = word == "visible" || word == "labelorientation" || is_style_option_name(word);
        // Checked once for every name that takes a value, so the branches below may read args[i +
        // 1] without a test of their own.
        if (takes_value && i + 1 >= args.size())
            return qv::fail(plot_option_error(builtin, "name-value arguments must come in pairs"));
        if (word == "visible") {
            const Value& value = args[i + 1];
            if (auto flag = value_to_flag(value)) {
                out.visible = *flag;
            } else if (char_or_string_to_string(value)) {
                out.visible = true;  // an unrecognised word leaves the line visible
            } else {
                return qv::fail(plot_option_error(builtin, "Visible must be boolean"));
            }
            ++i;
        } else if (word == "labelorientation") {
            const auto value = char_or_string_to_string(args[i + 1]);
            if (!value) return qv::fail(plot_option_error(builtin, "LabelOrientation must be a string"));
            std::string orientation = marvex_builtins::ascii_lower(*value);
            if (orientation != "aligned" && orientation != "horizontal")
                return qv::fail(plot_option_error(builtin, "LabelOrientation must be 'aligned' or 'horizontal'"));
            out.label_orientation = std::move(orientation);
            ++i;
        } else if (is_style_option_name(word)) {
            // The flag is only ever raised, so a later pair without a colour does not cancel an
            // earlier one.
            out.color_given = out.color_given || word == "color";
            out.width_given = out.width_given || word == "linewidth";
            out.tokens.push_back(args[i]);
            out.tokens.push_back(args[i + 1]);
            ++i;
        } else if (parse_line_style_options(args.subspan(i, 1), ctx)) {
            out.tokens.push_back(args[i]);
            out.color_given = out.color_given || has_colour_letter(*text);
        } else if (!out.label) {
            // Keeps the text as typed; the lower-case copy serves only for matching names. A
            // second such text is an error, not a replacement.
            out.label = *text;
        } else {
            return qv::fail(plot_option_error(builtin, "unexpected extra label or style argument"));
        }
    }
    return out;
}

}  // namespace

qv::Result<Value, RuntimeError> reference_line_builtin(std::string_view builtin, std::uint8_t axis,
                                                       BuiltinArgs args) {
    if (args.empty()) return qv::fail(plot_option_error(builtin, "expected a coordinate argument"));
    const std::vector<double> values = QV_TRY(reference_coordinates(builtin, args[0]));
    ReferenceLineOptions options = QV_TRY(reference_options(builtin, std::span<const Value>(args).subspan(1)));
    // The collected tokens are parsed as one list, so the final style reflects them in
    // combination.
    const ParsedLineStyle style = QV_TRY(parse_line_style_options(options.tokens, StyleParseContext{.builtin = builtin}));

    marvex_plot::plots::ReferenceLine proto;
    proto.orientation = axis == 0 ? marvex_plot::plots::ReferenceOrientation::Vertical
                                  : marvex_plot::plots::ReferenceOrientation::Horizontal;
    // The parsed style carries a colour and width even if none were asked for. The flags keep
    // those out, so a plain line is opaque black with width 1.
    proto.color = options.color_given ? style.color : Rgba{0.0f, 0.0f, 0.0f, 1.0f};
    proto.line_width = options.width_given ? style.line_width : 1.0f;
    proto.line_style = style.line_style;
    proto.label = options.label;
    // A label that came through the style options overrides the positional one and also sets the
    // display name, which a positional label leaves alone.
    if (style.label) proto.label = proto.display_name = style.label;
    proto.label_orientation = options.label_orientation;
    proto.visible = options.visible;

    PlotPlacement placement{.builtin = builtin, .kind = PlotObjectKind::ReferenceLine};
    placement.defaults = AxesDefaults{.grid = true, .axis_equal = false};
    placement.keep_axes = true;
    // Asks for a handle for each line, which the return value below depends on.
    placement.handle_per_element = true;
    for (double value : values) {
        marvex_plot::plots::ReferenceLine line = proto;
        line.value = value;
        placement.elements.emplace_back(std::move(line));
    }
    PlacedPlot placed = place_plot(std::move(placement));
    // The handles must be taken out first, because the next call consumes the placed plot.
    std::vector<double> handles = std::move(placed.handles);
    QV_TRY(finish_plot(std::move(placed)));  // a presentation error other than the unavailable ones
    // One coordinate returns a plain number; three coordinates return a 1x3 row.
    if (handles.size() == 1) return Value(handles[0]);
    const std::uint64_t m = handles.size();
    return Value(marvex_builtins::make_tensor_2d(std::move(handles), 1, m).value());
}

}  // namespace marvex_runtime::builtins::plotting
