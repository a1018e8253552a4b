// figure: creates or selects a figure.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/figure_handles.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"

namespace marvex_runtime::builtins::plotting::ops::figure {

namespace {

constexpr std::string_view kName = "figure";

constexpr ParamDoc kOutputs0[] = {
    {.name = "fig", .description = "Figure handle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs1[] = {
    {.name = "h", .description = "Figure handle or 'next' to create/select the next figure.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "fig", .description = "Figure handle.", .kind = ParamKind::Number},
};
constexpr SignatureForm kForms[] = {
    {.form = "fig = figure()", .outputs = kOutputs0},
    {.form = "fig = figure(h)", .inputs = kInputs1, .outputs = kOutputs1},
};
constexpr ErrorRow kRows[] = {
    {"MX.FIGURE.INVALID_ARGUMENT", "Provided figure handle argument is invalid.", "figure: invalid argument", "Marvex:figure:InvalidArgument"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

BuiltinResult figure_builtin(BuiltinArgs args) {
    // Without an argument a figure is chosen by the counter, not by the caller, and becomes the
    // result.
    if (args.empty()) return Value(static_cast<double>(new_figure()));
    const Value& v = args[0];
    const auto* t = v.get_if<Tensor>();
    FigureHandle h;
    // A one-element tensor counts as a scalar, so [9] selects figure 9 while [1 2] is refused.
    // Logical values are not listed here and end in the unsupported-type error.
    if (v.get_if<IntValue>() || v.get_if<double>() || (t && t->data.size() == 1)) {
        const double x = QV_TRY(handle_value_to_f64(v, kName));
        // The conversion turns a double into a whole handle: 2.5 selects figure 3, while zero,
        // negative and infinite values fail.
        h = QV_TRY(figure_handle_from_f64(x, kName));
    } else if (auto text = trimmed_text_arg(v)) {
        // The text is trimmed before the lower-case comparison, so "  NEXT " works. Other text
        // must parse as a handle, such as "7" or "+8".
        if (ascii_lower(*text) == "next") return Value(static_cast<double>(new_figure()));
        h = QV_TRY(parse_figure_handle_text(*text, kName));
    } else {
        return qv::fail(plot_error_with_message(kName, "figure: unsupported handle type"));
    }
    // Selection comes after the checks, so a bad handle leaves the current figure alone. Arguments
    // after the first are not read.
    select_figure(h);
    return Value(static_cast<double>(h));
}

// Constructing this constant registers the builtin during static initialisation. The signature is
// handed over by address and must outlive the registration.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create or select plotting figures.",
    .category = "plotting",
    .keywords = "figure,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = figure_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::figure
