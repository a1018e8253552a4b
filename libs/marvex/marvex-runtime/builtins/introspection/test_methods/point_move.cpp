// Point.move: the test class Point's move method; x and y shifted by dx and dy on a copy.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/test_methods/test_methods.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::point_move {

namespace {

// Converts both displacements, finds the object inside the first argument, rewrites its x and y in
// place and returns that same argument. Each failure returns before the first write, so a
// half-moved point is never produced.
constexpr std::string_view kName = "Point.move";

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "Point object receiver.", .kind = ParamKind::Any},
    {.name = "dx", .description = "X displacement.", .kind = ParamKind::Number},
    {.name = "dy", .description = "Y displacement.", .kind = ParamKind::Number},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "obj", .description = "Updated point object.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "obj = Point.move(obj, dx, dy)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.POINT_MOVE.RECEIVER_INVALID",
     .condition = "Receiver is not an object value.",
     .message = "Point.move: requires object receiver",
     .identifier = "Marvex:PointMoveReceiverInvalid"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .role = 1};
constexpr BuiltinErrors kErrors{kName, kRows};

// The displacements are converted before the receiver is checked.
BuiltinResult point_move_builtin(BuiltinArgs args) {
    if (args.size() != 3) return qv::fail(argument_count_error(3, args.size()));
    // With both a bad dx and a non-object receiver, the caller sees the dx conversion error,
    // because this test comes first.
    auto dx = args[1].to_f64();
    if (!dx) return qv::fail(new_runtime_error(std::move(dx).error()));
    auto dy = args[2].to_f64();
    if (!dy) return qv::fail(new_runtime_error(std::move(dy).error()));
    // The pointer refers to the object held in args[0], so the inserts below change the very value
    // that is returned. An object of another class is not rejected here, as only the value's type
    // is tested.
    ObjectInstance* obj = args[0].get_if<ObjectInstance>();
    if (!obj) return qv::fail(kErrors.row(0, "got " + args[0].fmt_debug()));
    // Both coordinates are read before either is written. A point at (1, 2) moved by dx = 3 and dy
    // = 4 ends at (4, 6), and this function touches no other property.
    const double x = numeric_property(*obj, "x");
    const double y = numeric_property(*obj, "y");
    obj->properties.insert("x", Value(x + *dx));
    obj->properties.insert("y", Value(y + *dy));
    // Moved last, since obj points into args[0] and must not be used afterwards.
    return std::move(args[0]);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .param_types = {Type::Any{}, Type::Num{}, Type::Num{}},
    .implementation = point_move_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::point_move
