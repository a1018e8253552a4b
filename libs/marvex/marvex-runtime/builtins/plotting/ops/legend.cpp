// legend: shows, hides or labels the legend of an axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/axes_commands.hpp"

namespace marvex_runtime::builtins::plotting::ops::legend {

namespace {

constexpr std::string_view kName = "legend";

constexpr ParamDoc kOutputs0[] = {
    {.name = "h", .description = "Legend handle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs1[] = {
    {.name = "ax", .description = "Axes handle.", .kind = ParamKind::AxesHandle},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "h", .description = "Legend handle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs2[] = {
    {.name = "mode", .description = "Legend mode: 'on'|'off'|'show'|'hide'|'boxon'|'boxoff'.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs2[] = {
    {.name = "h", .description = "Legend handle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs3[] = {
    {.name = "ax", .description = "Axes handle.", .kind = ParamKind::AxesHandle},
    {.name = "mode", .description = "Legend mode: 'on'|'off'|'show'|'hide'|'boxon'|'boxoff'.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs3[] = {
    {.name = "h", .description = "Legend handle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs4[] = {
    {.name = "labels", .description = "Legend labels as strings, char arrays, cells or string arrays.", .kind = ParamKind::Any},
    {.name = "Name", .description = "Legend property name.", .kind = ParamKind::OptionName},
    {.name = "Value", .description = "Legend property value.", .kind = ParamKind::OptionValue},
};
constexpr ParamDoc kOutputs4[] = {
    {.name = "h", .description = "Legend handle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs5[] = {
    {.name = "ax", .description = "Axes handle.", .kind = ParamKind::AxesHandle},
    {.name = "labels", .description = "Legend labels as strings, char arrays, cells or string arrays.", .kind = ParamKind::Any},
    {.name = "Name", .description = "Legend property name.", .kind = ParamKind::OptionName},
    {.name = "Value", .description = "Legend property value.", .kind = ParamKind::OptionValue},
};
constexpr ParamDoc kOutputs5[] = {
    {.name = "h", .description = "Legend handle.", .kind = ParamKind::Number},
};
constexpr SignatureForm kForms[] = {
    {.form = "h = legend()", .outputs = kOutputs0},
    {.form = "h = legend(ax)", .inputs = kInputs1, .outputs = kOutputs1},
    {.form = "h = legend(mode)", .inputs = kInputs2, .outputs = kOutputs2},
    {.form = "h = legend(ax, mode)", .inputs = kInputs3, .outputs = kOutputs3},
    {.form = "h = legend(labels..., Name, Value, ...)", .inputs = kInputs4, .outputs = kOutputs4},
    {.form = "h = legend(ax, labels..., Name, Value, ...)", .inputs = kInputs5, .outputs = kOutputs5},
};
// The order of the rows matters: kInvalid, kInvalidAxes and kInternal below pick a row by
// position, so a row added or moved here has to be matched there.
constexpr ErrorRow kRows[] = {
    {"MX.LEGEND.INVALID_ARGUMENT", "Legend arguments are malformed, unsupported, or have invalid labels/properties.", "legend: invalid argument", "Marvex:legend:InvalidArgument"},
    {"MX.LEGEND.INVALID_AXES", "Resolved axes target is invalid or out of range.", "legend: invalid axes target", "Marvex:legend:InvalidAxes"},
    {"MX.LEGEND.INTERNAL", "Internal legend state operation fails.", "legend: internal operation failed", "Marvex:legend:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr std::size_t kInvalid = 0;
constexpr std::size_t kInvalidAxes = 1;
constexpr std::size_t kInternal = 2;

// Used for a bad axes target and for a bad property value alike: the cause's message is kept, but
// the row is always the invalid-argument one.
RuntimeError legend_error(const RuntimeError& cause) { return kErrors.row(kInvalid, cause.message); }

// Sorts a failed update into two rows. The three bad-handle or bad-index alternatives give the
// invalid-axes row with its fixed message, and anything else gives the internal row with the
// error's own text.
RuntimeError update_error(const PlotStateError& error) {
    using E = PlotStateError;
    if (std::holds_alternative<E::InvalidHandle>(error.error) ||
        std::holds_alternative<E::InvalidSubplotIndex>(error.error) ||
        std::holds_alternative<E::InvalidAxesHandle>(error.error))
        return kErrors.row(kInvalidAxes);
    return kErrors.row(kInternal, error.text());
}

// Takes the arguments apart from both ends: the axes target from the front, then property pairs
// from the back. What is left in the middle is a mode word, labels or nothing. The axes are
// updated once, at the end, so a failure while reading the arguments returns before that update.
BuiltinResult legend_builtin(BuiltinArgs args) {
    auto target = ops::leading_axes_target(kName, std::move(args));
    if (!target) return qv::fail(legend_error(target.error()));
    std::vector<Value>& rest = target->rest;
    marvex_plot::plots::LegendStyle style;
    bool visible = true;
    std::optional<std::vector<std::string>> string_slot;  // filled by a String pair, then dropped
    // Trailing name/value pairs, read from the end.
    while (rest.size() >= 2) {
        // A name that does not parse or is no legend option ends the loop without an error, as it
        // may be a label. With "a", "b" and one option pair, the pair is taken first, then "a" is
        // tried as a name, fails and stays with "b" as labels. Of two pairs with the same name,
        // the left one is applied last.
        auto key = parse_property_name(rest[rest.size() - 2], kName);
        if (!key || !is_legend_option_key(*key)) break;
        auto applied = apply_legend_option(kName, *key, rest.back(), style, visible, string_slot);
        if (!applied) return qv::fail(legend_error(applied.error()));
        // Drops the pair just applied, so the next one, if present, is again at the end.
        rest.resize(rest.size() - 2);
    }
    bool enabled = true;
    std::optional<std::vector<std::string>> labels;
    // A mode word counts only when it stands alone after the pairs are gone. A lone "off" is a
    // mode, while "on" followed by "x" is two labels. Case and surrounding space do not matter.
    const auto word = rest.size() == 1 ? char_or_string_to_string(rest[0]) : std::nullopt;
    const std::string mode = word ? ascii_lower(trim_unicode_space(*word)) : std::string();
    if (mode == "on" || mode == "show") {
    } else if (mode == "off" || mode == "hide") {
        enabled = false;
    } else if (mode == "boxon" || mode == "boxoff") {
        // Only the box changes here; enabled stays true, so both box modes also ask for a shown
        // legend.
        style.box_visible = mode == "boxon";
    } else if (!rest.empty()) {
        // A single text that is no mode word also lands here and is read as a label. With nothing
        // left over this branch is skipped, and labels stays empty while enabled stays true.
        auto read = legend_labels(rest);
        if (!read) return qv::fail(kErrors.row(kInvalid, "legend: " + read.error()));
        labels = std::move(*read);
    }
    // An empty labels optional means the call named no labels, which is different from passing an
    // empty list.
    auto handle = update_axes_legend(target->figure, target->axes, enabled, std::move(labels), std::move(style));
    if (!handle) return qv::fail(update_error(handle.error()));
    return Value(*handle);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Show, hide, or configure the current axes legend.",
    .category = "plotting",
    .keywords = "legend,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = legend_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::legend
