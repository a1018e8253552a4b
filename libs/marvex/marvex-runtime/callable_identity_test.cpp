// Callable identities: names and their forms, calls by identity (to the tst_ builtins that
// dispatcher_test.cpp registers in this binary, or to user functions) and the user-function hooks.
#include "marvex/marvex-runtime/callable_identity.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "marvex/marvex-runtime/call_test_support.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace marvex_runtime {
namespace {

using namespace testing;

TEST(CallableIdentityTest, IdentityFromName) {
    // Compares debug texts, so one string covers both the chosen variant and the exact segment
    // texts.
    auto check = [&](std::string_view name, std::string_view debug, const NameForm& form_want) {
        auto [identity, form] = identity_from_name(name);
        EXPECT_EQ(identity.fmt_debug(), debug) << name;
        EXPECT_EQ(form, form_want) << name;
    };
    check("foo", R"(DynamicName(SymbolName("foo")))", NameForm::Plain);
    check("a.b", R"(ExternalName(QualifiedName([SymbolName("a"), SymbolName("b")])))", NameForm::Qualified);
    check("pkg.sub.f", R"(ExternalName(QualifiedName([SymbolName("pkg"), SymbolName("sub"), SymbolName("f")])))",
          NameForm::Qualified);
    // An empty segment in the middle, at the start or at the end keeps the name from being split;
    // the whole text, dots included, becomes one symbol.
    check("a..b", R"(DynamicName(SymbolName("a..b")))", NameForm::Plain);
    check(".a", R"(DynamicName(SymbolName(".a")))", NameForm::Plain);
    check("a.", R"(DynamicName(SymbolName("a.")))", NameForm::Plain);
    // The spaces stay inside the segments, because identity_from_name does not trim.
    check(" a . b ", R"(ExternalName(QualifiedName([SymbolName(" a "), SymbolName(" b ")])))", NameForm::Qualified);
    EXPECT_EQ(CallableIdentity::bound_function(7).fmt_debug(), "BoundFunction(FunctionId(7))");
    EXPECT_EQ(CallableIdentity(CallableIdentity::AnonymousFunction{FunctionId{3}}).fmt_debug(),
              "AnonymousFunction(FunctionId(3))");
    // A quote inside a name is escaped in the debug text.
    EXPECT_EQ(CallableIdentity::method("m\"").fmt_debug(), R"(Method(MethodId("m\"")))");
    DefPath path{PackageName{"p"}, QualifiedName{{SymbolName{"a"}, SymbolName{"f"}}}, {DefPathItem{SymbolName{"f"}}}};
    EXPECT_EQ(CallableIdentity(CallableIdentity::Imported{path}).fmt_debug(),
              R"(Imported(DefPath { package: PackageName("p"), module: QualifiedName([SymbolName("a"), SymbolName("f")]), item: [Function(SymbolName("f"))] }))");
}

TEST(CallableIdentityTest, AcceptableForms) {
    // Leaves the package empty, since the acceptance rules do not look at it.
    auto imported = [](std::vector<std::string> module, std::vector<std::string> items) {
        DefPath p;
        for (auto& m : module) p.module.segments.push_back(SymbolName{m});
        for (auto& i : items) p.item.push_back(DefPathItem{SymbolName{i}});
        return CallableIdentity(CallableIdentity::Imported{p});
    };
    struct Case {
        CallableIdentity identity;
        NameForm form;
        bool acceptable;
    };
    // Each rule appears with a case that passes and near misses that break it: blank text, the
    // wrong form for the variant, a single segment, a leaf that differs from the last module
    // segment, and an empty module or item list.
    const std::vector<Case> cases = {
        {CallableIdentity::dynamic_name("f"), NameForm::Plain, true},
        {CallableIdentity::dynamic_name(" \t"), NameForm::Plain, false},
        {CallableIdentity::dynamic_name("f"), NameForm::Qualified, false},
        {CallableIdentity::method("m"), NameForm::Plain, true},
        {CallableIdentity::builtin("sin"), NameForm::Plain, false},
        {CallableIdentity::bound_function(1), NameForm::Plain, false},
        {CallableIdentity::external_name({"a", "b"}), NameForm::Qualified, true},
        {CallableIdentity::external_name({"a", " "}), NameForm::Qualified, false},
        {CallableIdentity::external_name({"a"}), NameForm::Qualified, false},
        {CallableIdentity::external_name({"a", "b"}), NameForm::Plain, false},
        {imported({"a", "f"}, {"f"}), NameForm::Plain, true},
        {imported({"a", "f"}, {"g"}), NameForm::Plain, false},
        {imported({"", "f"}, {"f"}), NameForm::Plain, false},
        {imported({"a", "f"}, {}), NameForm::Plain, false},
        {imported({}, {"f"}), NameForm::Plain, false},
        {imported({"a", "f"}, {"f"}), NameForm::Qualified, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // The row index and debug text identify the failing case, since the rows carry no label.
        EXPECT_EQ(name_node_has_form(cases[i].identity, cases[i].form), cases[i].acceptable)
            << i << ": " << cases[i].identity.fmt_debug();
    }
    for (const char* dotted : {"a.b", "pkg.sub.f"}) EXPECT_TRUE(is_dotted_name(dotted)) << dotted;
    // "." splits into two empty segments, while the empty string and "f" are refused earlier for
    // having no dot.
    for (const char* plain : {"f", "a.", ".a", "a..b", "", "."}) EXPECT_FALSE(is_dotted_name(plain)) << plain;
}

TEST(CallCallableTest, TakenIdentitiesReachBuiltinsByTheirDerivedName) {
    // One module segment is enough for an Imported path if it equals the last item. The derived
    // name comes from the module alone, so the package text has no effect.
    DefPath path{PackageName{"ignored"}, QualifiedName{{SymbolName{"tst_pick"}}}, {DefPathItem{SymbolName{"tst_pick"}}}};
    // The surrounding spaces are trimmed by derived_name before the lookup; tst_pick answers "A"
    // to 1 and "B" to 2.
    EXPECT_EQ(*call_callable(CallableIdentity::dynamic_name("  tst_pick "), NameForm::Plain, {Value(1.0)}, 1), str("A"));
    EXPECT_EQ(*call_callable(CallableIdentity(CallableIdentity::Imported{path}), NameForm::Plain, {Value(2.0)}, 1),
              str("B"));
    // Shows that the output count reaches the builtin: 4 is requested and 4.0 comes back.
    EXPECT_EQ(*call_callable(CallableIdentity::dynamic_name("tst_nargout"), NameForm::Plain, {}, 4), Value(4.0));
    // The qualified name is looked up as it stands.
    EXPECT_EQ(failure_of(call_callable(CallableIdentity::external_name({"tst", "pick"}), NameForm::Qualified, {}, 1)),
              (Failure{"Undefined function: tst.pick", "Marvex:UndefinedFunction"}));

    // Expects the error that quotes the whole identity, in contrast to the qualified name above,
    // whose error quotes the derived name.
    auto check = [&](const CallableIdentity& identity, const NameForm& form) {
        EXPECT_EQ(
            failure_of(call_callable(identity, form, {Value(1.0)}, 1)),
            (Failure{"Undefined function for callable identity " + identity.fmt_debug(), "Marvex:UndefinedFunction"}));
    };
    check(CallableIdentity::builtin("tst_pick"), NameForm::Plain);
    // Method is acceptable in the Plain form, yet it fails although a builtin of that name exists:
    // methods do not fall through to builtins.
    check(CallableIdentity::method("tst_pick"), NameForm::Plain);
    // No user-function hooks are installed in this test, so nothing can answer a bound id.
    check(CallableIdentity::bound_function(5), NameForm::Unexamined);
    // The name exists, but a DynamicName does not fit the Qualified form, so the form alone
    // decides the outcome.
    check(CallableIdentity::dynamic_name("tst_pick"), NameForm::Qualified);
    check(CallableIdentity::external_name({"a", "b"}), NameForm::Plain);
    EXPECT_EQ(call_callable(CallableIdentity::builtin("sin"), NameForm::Plain, {}, 1).error().message,
              R"(Undefined function for callable identity Builtin(BuiltinId("sin")))");
}

TEST(CallCallableTest, UserFunctionsAnswerFirst) {
    register_class(class_def("CcClass", std::nullopt));
    // No body is given, so each call returns the id it reached and the expected values below show
    // which function answered. CcClass is both a registered class and a user function, to test
    // which of them wins.
    UserFunctions users({{"tst_pick", 51}, {"pkg.f", 52}, {"m", 53}, {"CcClass", 54}});
    // The fixture's resolver matches names exactly, so finding 51 shows that the name was trimmed
    // before the hook saw it. The user function also wins over the builtin tst_pick.
    EXPECT_EQ(*call_callable(CallableIdentity::dynamic_name(" tst_pick "), NameForm::Plain, {Value(1.0)}, 2), Value(51.0));
    EXPECT_EQ(users.invocations().back().count, 2u);
    EXPECT_EQ(*call_callable(CallableIdentity::external_name({"pkg", "f"}), NameForm::Qualified, {}, 1), Value(52.0));
    // The same kind of identity that could not reach a builtin in the previous test does reach a
    // user function.
    EXPECT_EQ(*call_callable(CallableIdentity::method("m"), NameForm::Plain, {}, 1), Value(53.0));
    // 99 is not among the mapped ids: a bound id goes straight to the invoker without a name
    // lookup.
    EXPECT_EQ(*call_callable(CallableIdentity::bound_function(99), NameForm::Unexamined, {}, 1), Value(99.0));
    // A dynamic name of a registered class is left to the constructor rule.
    auto ctor = call_callable(CallableIdentity::dynamic_name("CcClass"), NameForm::Plain, {}, 1);
    // Stops the test on failure, because the next line dereferences the result.
    ASSERT_TRUE(ctor);
    EXPECT_EQ(ctor->as<ObjectInstance>().class_name, "CcClass");
    // An empty result means that no user function took the call, which is different from a failed
    // call and leaves the caller free to try other rules.
    EXPECT_FALSE(call_user_function(CallableIdentity::dynamic_name("CcClass"), NameForm::Plain, {}, 1));
    // The name is mapped to 51, but a Builtin identity has no acceptable form and so is not looked
    // up.
    EXPECT_FALSE(call_user_function(CallableIdentity::builtin("tst_pick"), NameForm::Plain, {}, 1));
}

// The first part needs a thread without hooks; the UserFunctions destructor clears them at the end
// of the tests that install some.
TEST(UserFunctionHooksTest, WithoutHooksNothingAnswers) {
    EXPECT_FALSE(lookup_user_function("anything"));
    EXPECT_FALSE(invoke_user_function(FunctionId{1}, {}, 1));
    EXPECT_FALSE(resolve_user_function("anything", {}, 1));
    EXPECT_FALSE(call_user_function(CallableIdentity::bound_function(1), NameForm::Unexamined, {}, 1));
    EXPECT_FALSE(call_user_function(CallableIdentity::dynamic_name("f"), NameForm::Plain, {}, 1));
    // Hooks belong to the thread that installs them.
    UserFunctions users({{"f", 1}});
    EXPECT_TRUE(lookup_user_function("f"));
    // Starts as true so that the check below passes only if the other thread ran and found
    // nothing.
    bool seen_elsewhere = true;
    // The join makes the thread's write visible before the variable is read, and keeps the
    // captured reference valid while the thread runs.
    std::thread([&] { seen_elsewhere = lookup_user_function("f").has_value(); }).join();
    EXPECT_FALSE(seen_elsewhere);
}

}  // namespace
}  // namespace marvex_runtime
