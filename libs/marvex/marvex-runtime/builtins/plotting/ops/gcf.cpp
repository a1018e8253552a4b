// gcf: the current figure handle.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"

namespace marvex_runtime::builtins::plotting::ops::gcf {

namespace {

// Answers gcf with the number of the current figure and refuses arguments with a count error.
constexpr std::string_view kName = "gcf";

constexpr ParamDoc kOutputs0[] = {
    {.name = "fig", .description = "Current figure handle.", .kind = ParamKind::Number},
};
constexpr SignatureForm kForms[] = {
    {.form = "fig = gcf()", .outputs = kOutputs0},
};
constexpr BuiltinSignature kSignature{.forms = kForms};

BuiltinResult gcf_builtin(BuiltinArgs args) {
    // Stands before the look-up, so a call with arguments fails without asking for the current
    // figure.
    if (!args.empty()) return qv::fail(argument_count_error(0, args.size()));
    return Value(static_cast<double>(current_figure_handle()));
}

// The empty param_types and the Num return type mirror the function above: no arguments, one
// double. Change them together.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return the current figure handle.",
    .category = "plotting",
    .keywords = "gcf,figure,plotting",
    .param_types = {},
    .return_type = Type::Num{},
    .implementation = gcf_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::gcf
