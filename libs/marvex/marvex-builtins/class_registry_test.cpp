/*
 * Exercises lookup, inheritance, table caching and handle validity against the registry that the
 * whole process shares. Registered classes stay for later tests, so each test that registers uses
 * names of its own. Names meant to be unregistered, such as CrMissingParent, must stay so for the
 * expectations to hold.
 */
#include "marvex/marvex-builtins/class_registry.hpp"

#include <gtest/gtest.h>

namespace marvex_builtins {
namespace {

ClassDef make_class(std::string name, std::optional<std::string> parent, std::vector<std::string> methods = {},
                    std::vector<std::string> props = {}) {
    ClassDef d;
    d.name = std::move(name);
    d.parent = std::move(parent);
    // Built from `d.name` because `name` has been moved from: class CrChild with method both gives
    // "CrChild.both".
    for (auto& m : methods) d.methods.emplace(m, MethodDef{.name = m, .function_name = d.name + "." + m});
    for (auto& p : props) d.properties.emplace(p, PropertyDef{.name = p});
    return d;
}

TEST(ClassRegistryTest, SeededClasses) {
    for (const char* name : {"double", "single", "logical"}) {
        auto d = get_class(name);
        ASSERT_TRUE(d) << name;
        EXPECT_FALSE(d->parent);
        EXPECT_TRUE(d->properties.empty());
        ASSERT_EQ(d->methods.size(), 1u);
        const MethodDef& zeros = d->methods.at("zeros");
        EXPECT_EQ(zeros.function_name, "zeros");
        EXPECT_EQ(zeros.owner_class, name);
        EXPECT_TRUE(zeros.is_static);
        EXPECT_EQ(zeros.access, Access::Public);
    }
    // Class names are matched with their case.
    EXPECT_FALSE(get_class("Double"));
}

TEST(ClassRegistryTest, RegisterReplacesAndClearsAbstractMark) {
    // Marked first so that the registration has something to clear. The second registration
    // replaces the whole definition instead of merging, which is why method a disappears.
    mark_class_abstract("CrReplace");
    register_class(make_class("CrReplace", std::nullopt, {"a"}));
    register_class(make_class("CrReplace", std::nullopt, {"b"}));
    auto d = get_class("CrReplace");
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->methods.contains("a"));
    EXPECT_TRUE(d->methods.contains("b"));
    EXPECT_FALSE(is_class_abstract("CrReplace"));
}

TEST(ClassRegistryTest, AncestorWalk) {
    // CrParent adds no members, so finding deep or p from CrChild has to pass through it, while
    // both is declared at each end to show that the nearest wins.
    register_class(make_class("CrGrand", std::nullopt, {"deep", "both"}, {"p"}));
    register_class(make_class("CrParent", "CrGrand"));
    register_class(make_class("CrChild", "CrParent", {"both"}));

    auto both = lookup_method("CrChild", "both");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->owner, "CrChild");
    EXPECT_EQ(both->def.function_name, "CrChild.both");
    auto deep = lookup_method("CrChild", "deep");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->owner, "CrGrand");
    auto prop = lookup_property("CrChild", "p");
    ASSERT_TRUE(prop);
    EXPECT_FALSE(prop->def.default_value);
    EXPECT_EQ(prop->owner, "CrGrand");
    EXPECT_FALSE(lookup_method("CrChild", "missing"));

    EXPECT_TRUE(class_is_a("CrChild", "CrGrand"));
    EXPECT_FALSE(class_is_a("CrGrand", "CrChild"));
    // Equal names answer before the registry is consulted; with different names the walk stops at
    // the failed lookup.
    EXPECT_TRUE(class_is_a("CrUnregistered", "CrUnregistered"));
    EXPECT_FALSE(class_is_a("CrUnregistered", "CrGrand"));
    // An unregistered parent name still counts as an ancestor.
    register_class(make_class("CrOrphan", "CrMissingParent"));
    EXPECT_TRUE(class_is_a("CrOrphan", "CrMissingParent"));
}

TEST(ClassRegistryTest, ParentCyclesEndTheWalk) {
    register_class(make_class("CrA", "CrB"));
    register_class(make_class("CrB", "CrA"));
    // Neither class has the member, so the walk circles between CrA and CrB until its step limit
    // ends it.
    EXPECT_FALSE(lookup_method("CrA", "missing"));
    EXPECT_FALSE(class_is_a("CrA", "CrC"));
    // The match comes on the second step, well before the limit.
    EXPECT_TRUE(class_is_a("CrA", "CrB"));
}

// The table answers as lookup_property does, and a registration that changes an ancestor is seen
// by the next access of a table built before it.
TEST(ClassRegistryTest, AccessorTableFollowsRegistrations) {
    // Both classes declare q and only the ancestor declares p, so the owners show which definition
    // each entry came from.
    register_class(make_class("AtGrand", std::nullopt, {}, {"p", "q"}));
    register_class(make_class("AtChild", "AtGrand", {}, {"q"}));
    auto table = accessor_table("AtChild");
    ASSERT_TRUE(table->find("p"));
    EXPECT_EQ(table->find("p")->owner, "AtGrand");
    EXPECT_EQ(table->find("q")->owner, "AtChild");
    EXPECT_FALSE(table->find("r"));
    EXPECT_EQ(accessor_table("AtChild"), table);  // the same table while nothing registers

    // AtChild is not registered again, yet its table is rebuilt because any registration changes
    // the version. The old table shares ownership of the former AtGrand, so its p stays readable.
    register_class(make_class("AtGrand", std::nullopt, {}, {"r"}));
    auto fresh = accessor_table("AtChild");
    EXPECT_FALSE(fresh->find("p"));
    ASSERT_TRUE(fresh->find("r"));
    EXPECT_EQ(fresh->find("r")->owner, "AtGrand");
    EXPECT_TRUE(table->find("p"));  // a table held stays whole

    // An unregistered class gives an empty table, not a null pointer, so the result can be used
    // directly.
    EXPECT_FALSE(accessor_table("AtUnregistered")->find("p"));
    // The build goes round this cycle up to the step limit; repeated visits add no entries, and
    // both properties are found.
    register_class(make_class("AtCycleA", "AtCycleB", {}, {"a"}));
    register_class(make_class("AtCycleB", "AtCycleA", {}, {"b"}));
    auto cyclic = accessor_table("AtCycleA");
    EXPECT_TRUE(cyclic->find("a"));
    EXPECT_TRUE(cyclic->find("b"));
}

TEST(ClassRegistryTest, HandleValidity) {
    // Without a mark the object is stored with no validity property at all, which differs from a
    // mark holding false.
    auto object_with = [](std::optional<Value> mark) {
        ObjectInstance o = make_object_instance("H");
        if (mark) o.properties.insert(std::string(kHandleValidProperty), *mark);
        return make_heap_cell(Value(std::move(o)));
    };
    // A false flag wins even over a true mark in the object.
    EXPECT_FALSE(is_handle_valid(object_with(Value(true)), false));
    EXPECT_FALSE(is_handle_valid(GcPtr(), true));
    EXPECT_FALSE(is_handle_valid(object_with(Value(false)), true));
    // The number 0.0 is not a bool, so it is ignored and does not read as false.
    EXPECT_TRUE(is_handle_valid(object_with(Value(0.0)), true));
    EXPECT_TRUE(is_handle_valid(object_with(std::nullopt), true));
    // A target that is not an object can carry no mark, so the flag alone decides.
    EXPECT_TRUE(is_handle_valid(make_heap_cell(Value(1.0)), true));
}

}  // namespace
}  // namespace marvex_builtins
