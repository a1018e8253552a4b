// gca: the current axes handle, or its state as a struct.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/figure_handles.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"

namespace marvex_runtime::builtins::plotting::ops::gca {

namespace {

// Returns the current axes as a plain number or, with the one argument 'struct', as a record of
// that number, the figure, the grid size and the position in the grid. Both results come from a
// single look-up at the top, so the fields of the record describe the same axes. Other arguments
// end in one shared error text.
constexpr std::string_view kName = "gca";

constexpr ParamDoc kOutputs0[] = {
    {.name = "ax", .description = "Current axes handle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs1[] = {
    {.name = "mode", .description = "Only 'struct' is supported.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "s", .description = "Axes state struct with handle/figure/rows/cols/index fields.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "ax = gca()", .outputs = kOutputs0},
    {.form = "s = gca('struct')", .inputs = kInputs1, .outputs = kOutputs1},
};
constexpr ErrorRow kRows[] = {
    {"MX.GCA.INVALID_ARGUMENT", "Unsupported arguments are provided.", "gca: unsupported arguments", "Marvex:gca:InvalidArgument"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

BuiltinResult gca_builtin(BuiltinArgs args) {
    // Done before the arguments are looked at, so the look-up also runs for a call that then
    // fails.
    const CurrentAxes c = current_axes_handle();
    const double handle = axes_handle_number(c.figure, c.axes);
    if (args.empty()) return Value(handle);
    // Two or more arguments leave mode empty, as does a single one that yields no text, so both
    // reach the error below. Letter case does not count: 'STRUCT' passes.
    const auto mode = args.size() == 1 ? trimmed_text_arg(args[0]) : std::nullopt;
    if (!mode || ascii_lower(*mode) != "struct")
        return qv::fail(plot_error_with_message(kName, "gca: unsupported arguments (pass no inputs or 'struct')"));
    StructValue s = make_struct_value();
    s.insert("handle", Value(handle));
    s.insert("figure", Value(static_cast<double>(c.figure)));
    s.insert("rows", Value(static_cast<double>(c.rows)));
    s.insert("cols", Value(static_cast<double>(c.cols)));
    // c.axes counts from 0 and the user's index from 1, so axes 0 reads as 1 and axes 3 as 4.
    s.insert("index", Value(static_cast<double>(c.axes + 1)));
    return Value(std::move(s));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return the current axes handle.",
    .category = "plotting",
    .keywords = "gca,axes,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Any{},
    .implementation = gca_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::gca
