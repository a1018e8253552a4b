// shading: the shading mode of every surface of the current figure.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"

namespace marvex_runtime::builtins::plotting::ops::shading {

namespace {

constexpr std::string_view kName = "shading";

constexpr ParamDoc kInputs0[] = {
    {.name = "mode", .description = "Shading mode token: 'flat'|'interp'|'faceted'.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs0[] = {
    {.name = "ok", .description = "True on successful shading mode update.", .kind = ParamKind::Logical},
};
constexpr SignatureForm kForms[] = {
    {.form = "ok = shading(mode)", .inputs = kInputs0, .outputs = kOutputs0},
};
constexpr ErrorRow kRows[] = {
    {"MX.SHADING.INVALID_ARGUMENT", "Shading mode is missing, non-string, or unsupported.", "shading: invalid argument", "Marvex:shading:InvalidArgument"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// Binds the name to the rows, so the function below can pick an error by index. Row 0 is the only
// one; if rows are added, it has to stay first or the row(0) calls must change.
constexpr BuiltinErrors kErrors{kName, kRows};

BuiltinResult shading_builtin(BuiltinArgs args) {
    // The emptiness test comes first so that args[0] is never read from an empty list. A missing
    // argument and a non-text argument both end as an empty optional and share one error. Later
    // arguments are not looked at.
    const auto text = args.empty() ? std::nullopt : lowercase_text_arg(args[0]);
    if (!text) return qv::fail(kErrors.row(0));
    // Trimming lets ' flat ' match "flat". The owned string is also needed for building the error
    // message below with operator+.
    const std::string word(trim_unicode_space(*text));
    std::uint8_t mode;  // the surface's codes: 0 flat, 1 interpolated, 2 faceted
    // Every branch either assigns mode or returns, so the variable is set by the time it is used,
    // although it is declared without a value.
    if (word == "flat") mode = 0;
    else if (word == "interp") mode = 1;
    else if (word == "faceted") mode = 2;
    else return qv::fail(kErrors.row(0, "unknown mode '" + word + "'"));
    // Reached only with a recognised word, so a misspelt mode leaves the figure's surfaces as they
    // were.
    set_current_figure_shading(mode);
    return Value(true);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Set surface shading mode (flat, interp, or faceted).",
    .category = "plotting",
    .keywords = "shading,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Bool{},
    .implementation = shading_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::shading
