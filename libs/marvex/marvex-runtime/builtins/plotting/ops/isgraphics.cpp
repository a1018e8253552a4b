// isgraphics: whether a number names a live figure, axes, text object or plot object.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::builtins::plotting::ops::isgraphics {

namespace {

constexpr std::string_view kName = "isgraphics";

constexpr ParamDoc kInputs[] = {
    {.name = "h", .description = "Candidate plotting handle value.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "tf", .description = "True when input resolves to a valid plotting graphics handle.", .kind = ParamKind::Logical},
};
constexpr SignatureForm kForms[] = {
    {.form = "tf = isgraphics()", .outputs = kOutputs},
    {.form = "tf = isgraphics(h)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms};

// Never fails: an argument that does not decode is not a handle.
BuiltinResult isgraphics_builtin(BuiltinArgs args) { return Value(is_graphics_handle(args, kName)); }

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return true if the input is a valid plotting graphics handle.",
    .category = "plotting",
    .keywords = "isgraphics,plotting,handle",
    .param_types = {Type::Any{}},
    .return_type = Type::Bool{},
    .implementation = isgraphics_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::isgraphics
