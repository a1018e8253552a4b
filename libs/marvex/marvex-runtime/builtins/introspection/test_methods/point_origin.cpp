// Point.origin: the test class Point's static origin: a Point with x = 0 and y = 0 only.
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::point_origin {

namespace {

// Builds a new Point on each call and returns it; being a static method in the class definition,
// it has no receiver and accepts no arguments.
constexpr ParamDoc kOutputs[] = {
    {.name = "obj", .description = "Origin point object.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "obj = Point.origin()", .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .role = 1};

BuiltinResult point_origin_builtin(BuiltinArgs args) {
    if (!args.empty()) return qv::fail(argument_count_error(0, args.size()));
    ObjectInstance origin = marvex_builtins::make_object_instance("Point");
    // Only the two coordinates are set here. The staticValue and secret entries of the Point
    // definition in register_test_classes are not copied in by this function.
    origin.properties.insert("x", Value(0.0));
    origin.properties.insert("y", Value(0.0));
    return Value(std::move(origin));
}

const BuiltinRegistration kRegistration({
    .name = "Point.origin",
    .implementation = point_origin_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::point_origin
