// Shape.area: the test class Shape's area method: 0 for any argument.
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::shape_area {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "Shape receiver.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "area", .description = "Area value.", .kind = ParamKind::Number},
};
constexpr SignatureForm kForms[] = {
    {.form = "area = Shape.area(obj)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .role = 1};

// The argument is counted but its value is never read, so a plain number such as 5.0 gives 0 just
// as an object does. No arguments, or two, fail before a result is made.
BuiltinResult shape_area_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    return Value(0.0);
}

// The signature is handed over by address, so kSignature has to stay a namespace-scope constant.
const BuiltinRegistration kRegistration({
    .name = "Shape.area",
    .param_types = {Type::Any{}},
    .implementation = shape_area_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::shape_area
