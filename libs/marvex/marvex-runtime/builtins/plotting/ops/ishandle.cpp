// ishandle: whether a number names a live figure, axes, text object or plot object.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::builtins::plotting::ops::ishandle {

namespace {

constexpr std::string_view kName = "ishandle";

constexpr ParamDoc kInputs[] = {
    {.name = "h", .description = "Candidate plotting handle value.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "tf", .description = "True when input resolves to a valid plotting handle.", .kind = ParamKind::Logical},
};
constexpr SignatureForm kForms[] = {
    {.form = "tf = ishandle()", .outputs = kOutputs},
    {.form = "tf = ishandle(h)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms};

// Never fails: an argument that does not decode is not a handle.
BuiltinResult ishandle_builtin(BuiltinArgs args) { return Value(is_graphics_handle(args, kName)); }

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return true if the input is a valid plotting handle.",
    .category = "plotting",
    .keywords = "ishandle,plotting,handle",
    .param_types = {Type::Any{}},
    .return_type = Type::Bool{},
    .implementation = ishandle_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::ishandle
