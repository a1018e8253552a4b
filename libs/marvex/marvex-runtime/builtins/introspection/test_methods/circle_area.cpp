// Circle.area: the test class Circle's area method, (pi * r) * r.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/test_methods/test_methods.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::circle_area {

namespace {

// Takes one object, reads its r and returns the area as a double, or an error if the count or the
// receiver's type is wrong.
constexpr std::string_view kName = "Circle.area";

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "Circle receiver.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "area", .description = "Area value.", .kind = ParamKind::Number},
};
constexpr SignatureForm kForms[] = {
    {.form = "area = Circle.area(obj)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.CIRCLE_AREA.RECEIVER_INVALID",
     .condition = "Receiver is not an object value.",
     .message = "Circle.area: requires object receiver",
     .identifier = "Marvex:CircleAreaReceiverInvalid"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .role = 1};
constexpr BuiltinErrors kErrors{kName, kRows};

BuiltinResult circle_area_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    // Only the value's type is tested, not its class name, so an ObjectInstance of another class
    // also reaches the property read.
    const ObjectInstance* obj = args[0].get_if<ObjectInstance>();
    // Index 0 is the receiver row, the only one in kRows; the detail text shows the value that was
    // passed.
    if (!obj) return qv::fail(kErrors.row(0, "got " + args[0].fmt_debug()));
    const double r = numeric_property(*obj, "r");
    // For r = 2 this gives about 12.566. Floating-point multiplication is not associative, so
    // regrouping as pi * (r * r) could change the last digit of the result.
    return Value((3.141592653589793 * r) * r);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .param_types = {Type::Any{}},
    .implementation = circle_area_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::circle_area
