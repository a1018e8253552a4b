// __register_test_classes: puts the seven internal test classes into the class registry.
#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection::test_methods::register_test_classes {

namespace {

using marvex_builtins::Access;
using marvex_builtins::ClassDef;
using marvex_builtins::MethodDef;
using marvex_builtins::PropertyDef;

// Describes each test class as short rows of properties and methods, has make_class expand them
// into a ClassDef, and registers the results one after another. Methods are tied to their code
// only by function name strings such as "Point.move", which must match the names those builtins
// register under.
constexpr ParamDoc kOutputs[] = {
    {.name = "status", .description = "Registration status value.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "status = __register_test_classes()", .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .role = 2};

// The name and default must stay the first two members, because rows such as {"x", 0} fill them by
// position; the flags are set by name and default to a public instance property.
struct Prop {
    std::string_view name;
    double default_value;
    bool is_static = false;
    bool is_private = false;
};
// Both leading members are string views, so swapping them in a row would still compile: the method
// name comes first, then the builtin that runs it.
struct Method {
    std::string_view name;
    std::string_view function_name;
    bool is_static = false;
};

// Copies the names into owned strings, so the definition does not depend on the views it was built
// from. An empty parent means the class has no base.
ClassDef make_class(std::string_view name, std::optional<std::string> parent, std::initializer_list<Prop> props,
                    std::initializer_list<Method> methods) {
    ClassDef def{.name = std::string(name), .parent = std::move(parent), .properties = {}, .methods = {}};
    for (const Prop& p : props) {
        // One flag drives both reading and writing, so a property that is publicly readable but
        // privately writable cannot be expressed here.
        const Access access = p.is_private ? Access::Private : Access::Public;
        def.properties.emplace(p.name, PropertyDef{.name = std::string(p.name),
                                                   .default_value = Value(p.default_value),
                                                   .is_static = p.is_static,
                                                   .get_access = access,
                                                   .set_access = access});
    }
    for (const Method& m : methods) {
        def.methods.emplace(m.name, MethodDef{.name = std::string(m.name),
                                              .function_name = std::string(m.function_name),
                                              .is_static = m.is_static});
    }
    return def;
}

BuiltinResult register_test_classes_builtin(BuiltinArgs args) {
    if (!args.empty()) return qv::fail(argument_count_error(0, args.size()));
    using marvex_builtins::register_class;
    // Covers the property variants: two instance coordinates, one static value and one private
    // value, plus an instance method and a static one.
    register_class(
        make_class("Point", std::nullopt,
                   {{"x", 0},
                    {"y", 0},
                    {.name = "staticValue", .default_value = 42, .is_static = true},
                    {.name = "secret", .default_value = 99, .is_private = true}},
                   {{"move", "Point.move"}, {.name = "origin", .function_name = "Point.origin", .is_static = true}}));
    // A class name with a package prefix; its defaults of 1 and 2 differ from Point's zeros, so
    // the two classes can be told apart by value.
    register_class(make_class("pkg.PointNS", std::nullopt, {{"x", 1}, {"y", 2}}, {}));
    register_class(make_class("Shape", std::nullopt, {}, {{"area", "Shape.area"}}));
    // Names Shape as parent and binds area to its own function, so both classes define a method of
    // that name.
    register_class(make_class("Circle", "Shape", {{"r", 0}}, {{"area", "Circle.area"}}));
    // The constructor is listed as a static method named after the class. No property is declared;
    // x is added by Ctor.Ctor itself.
    register_class(
        make_class("Ctor", std::nullopt, {}, {{.name = "Ctor", .function_name = "Ctor.Ctor", .is_static = true}}));
    // The one class here with indexing overloads; its operator builtins, such as OverIdx.plus, are
    // not listed as methods.
    register_class(
        make_class("OverIdx", std::nullopt, {}, {{"subsref", "OverIdx.subsref"}, {"subsasgn", "OverIdx.subsasgn"}}));
    // Has no members, hence no subsref: a "." read on it goes to the getfield fallback described
    // in subsref.cpp.
    register_class(make_class("NoIdx", std::nullopt, {}, {}));
    return Value(1.0);
}

const BuiltinRegistration kRegistration({
    .name = "__register_test_classes",
    .summary = "Register internal test classes used by runtime/unit contract tests.",
    .category = "introspection",
    .keywords = "test,classdef,registration,internal",
    .implementation = register_test_classes_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::test_methods::register_test_classes
