/*
 * Registers small class hierarchies and checks what instantiating them yields: merged defaults,
 * handle or value objects, and errors. The class_with helper builds the definitions and the
 * properties helper reads the result, whether it is a value object or a handle. No test removes
 * its registrations, so each one uses class names of its own.
 */
#include "marvex/marvex-runtime/class_instantiation.hpp"

#include <gtest/gtest.h>

#include "marvex/marvex-builtins/class_registry.hpp"

namespace marvex_runtime {
namespace {

using namespace marvex_builtins;

// Builds a definition from name and default pairs; a nullopt value declares a property without a
// default. Static properties are not covered, so a test adds them by hand.
ClassDef class_with(std::string name, std::optional<std::string> parent,
                    std::vector<std::pair<std::string, std::optional<Value>>> props = {}) {
    ClassDef d;
    d.name = std::move(name);
    d.parent = std::move(parent);
    for (auto& [prop, value] : props) d.properties.emplace(prop, PropertyDef{.name = prop, .default_value = value});
    return d;
}

// Looks through a handle to its target, so both kinds of object are read alike. The reference
// points into the object held by v, which must therefore outlive it; the deleted overload below
// turns temporaries away at compile time.
const FieldMap& properties(const Value& v) {
    if (auto* h = v.get_if<HandleRef>()) return h->target->as<ObjectInstance>().properties;
    return v.as<ObjectInstance>().properties;
}
const FieldMap& properties(const Value&& v) = delete;  // the properties would go with it

TEST(InstantiateClassTest, DefaultsOfTheClassAndItsAncestors) {
    register_class(class_with("IcP", std::nullopt, {{"a", Value(1.0)}, {"b", std::nullopt}}));
    ClassDef child = class_with("IcC", "IcP", {{"a", Value(2.0)}});
    child.properties.emplace("s", PropertyDef{.name = "s", .default_value = Value(3.0), .is_static = true});
    register_class(std::move(child));

    auto c = instantiate_class("IcC");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->as<ObjectInstance>().class_name, "IcC");
    EXPECT_EQ(*properties(*c).find("a"), Value(2.0));  // the descendant's default wins
    EXPECT_EQ(*properties(*c).find("b"), empty_matrix_value());
    EXPECT_FALSE(properties(*c).contains("s"));  // static properties stay out
    EXPECT_EQ(properties(*c).size(), 2u);

    auto unknown = instantiate_class("IcNowhere");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(*unknown, Value(make_object_instance("IcNowhere")));
}

TEST(InstantiateClassTest, HandleClasses) {
    register_class(class_with("IcH1", "Handle", {{"x", Value(1.0)}}));
    register_class(class_with("IcH2", "IcH1"));
    register_class(class_with("IcH3", "HANDLE"));
    register_class(class_with("IcLoose", "IcUnregistered", {{"own", Value(4.0)}}));
    register_class(class_with("IcLooseHandle", "handle"));
    // IcH2 reaches the handle base only through IcH1, and the spellings Handle, HANDLE and handle
    // show that the match ignores case.
    for (const char* name : {"IcH1", "IcH2", "IcH3", "IcLooseHandle"}) {
        auto h = instantiate_class(name);
        ASSERT_TRUE(h) << name;
        ASSERT_TRUE(h->is<HandleRef>()) << name;
        EXPECT_EQ(h->as<HandleRef>().class_name, name);
        EXPECT_TRUE(h->as<HandleRef>().valid);
        EXPECT_EQ(h->as<HandleRef>().target->as<ObjectInstance>().class_name, name);
        EXPECT_NE(h->as<HandleRef>().target.box()->owner, nullptr);  // on the collected heap
    }
    const auto handle_object = instantiate_class("IcH2");
    EXPECT_EQ(*properties(*handle_object).find("x"), Value(1.0));
    // An unregistered parent ends the chain: only the class's own properties.
    auto loose = instantiate_class("IcLoose");
    ASSERT_TRUE(loose);
    EXPECT_TRUE(loose->is<ObjectInstance>());
    EXPECT_EQ(properties(*loose).size(), 1u);
}

TEST(InstantiateClassTest, ParentCyclesAndAbstractClasses) {
    register_class(class_with("IcA", "IcB", {{"a", Value(1.0)}}));
    register_class(class_with("IcB", "IcA", {{"b", Value(2.0)}}));
    auto a = instantiate_class("IcA");
    ASSERT_TRUE(a);
    // The walk visits IcA and IcB and stops when IcA comes up again, so a and b arrive once each:
    // two properties.
    EXPECT_EQ(properties(*a).size(), 2u);

    register_class(class_with("IcAbstract", std::nullopt));
    mark_class_abstract("IcAbstract");
    auto r = instantiate_class("IcAbstract");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Cannot instantiate abstract class 'IcAbstract'.");
    EXPECT_EQ(r.error().identifier, "Marvex:AbstractMethodMissing");
    EXPECT_FALSE(r.error().context.builtin);
}

}  // namespace
}  // namespace marvex_runtime
