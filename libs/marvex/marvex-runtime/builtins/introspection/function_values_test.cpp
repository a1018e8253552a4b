// Function values by name: feval, builtin, str2func, func2str, functions, make_anon and getmethod,
// with handles of every kind, closures, bound methods and callable objects.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/introspection/introspection_test_support.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime {
namespace {

using namespace testing;
using namespace testing::objects;
using namespace testing::introspection;

// Exercises the function-value builtins by calling them by name through call and call_ok and
// comparing whole results or failures. The test builtins echo a tag plus their arguments, so one
// equality check shows which callee ran, with which arguments and in which order. The fixture
// registers a base class, a subclass and a callable class once for the suite, and the getmethod
// and indexing tests rely on them. Tests that need user functions create a local UserFunctions
// table, and those that need a class scope open a ClassContextScope in a block.
Value fh(std::string name) { return Value(FunctionHandle{std::move(name)}); }
Value list(std::vector<Value> values) { return Value(OutputList{std::move(values)}); }

// Builtins of this test: each answers with a tag and the arguments it was given.
void add(std::string_view name, BuiltinImpl impl) {
    submit_builtin_function({.name = name, .summary = "Test builtin.", .category = "general", .implementation = impl});
}
// Serves both as the body of the test builtins and as the expected value in the checks, so the two
// sides have the same layout: the tag first, then the arguments.
Value tagged(std::string tag, BuiltinArgs args) {
    args.insert(args.begin(), str(tag));
    return list(std::move(args));
}

const StaticRegistration kTestBuiltins([] {
    add("iq_echo", [](BuiltinArgs args) -> BuiltinResult { return tagged("echo", std::move(args)); });
    // Answers with the requested output count, or 0 when none is set, which lets a test see
    // whether the count got through to the callee.
    add("iq_count", [](BuiltinArgs) -> BuiltinResult {
        return num(static_cast<double>(requested_output_count().value_or(0)));
    });
    add("IqPkg.fn", [](BuiltinArgs args) -> BuiltinResult { return tagged("pkg", std::move(args)); });
    // The names join class and method with a dot, matching the function names the class methods
    // resolve to. "secret" and "prot" have no builtin here because the tests only ask for access
    // to them and never call them.
    add("IqBase.greet", [](BuiltinArgs args) -> BuiltinResult { return tagged("greet", std::move(args)); });
    add("IqBase.hello", [](BuiltinArgs args) -> BuiltinResult { return tagged("hello", std::move(args)); });
    add("IqCall.subsref", [](BuiltinArgs args) -> BuiltinResult { return tagged("subsref", std::move(args)); });
});

class FunctionValues : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ClassDef base = class_def("IqBase", std::nullopt,
                                  {method("IqBase", "greet"), method("IqBase", "hello"),
                                   method("IqBase", "secret", Access::Private), method("IqBase", "prot", Access::Protected)});
        base.properties.emplace("x", PropertyDef{.name = "x", .default_value = num(0)});
        register_class(std::move(base));
        // IqKid declares no methods of its own, so a method found through it is owned by IqBase.
        // The access checks depend on that difference between receiver class and owner.
        register_class(class_def("IqKid", "IqBase"));
        register_class(class_def("IqCall", std::nullopt, {method("IqCall", "subsref")}));
    }
};

// ---------------------------------------------------------------------------------------------
// feval

TEST_F(FunctionValues, FevalCallsEveryKindOfCallee) {
    // The tag carries the id, so "user7" proves that the call arrived with the id of iq_user.
    UserFunctions users({{"iq_user", 7}}, [](uint64_t id, std::span<const Value> args, size_t) -> BuiltinResult {
        return tagged("user" + std::to_string(id), {args.begin(), args.end()});
    });
    const Value obj = object("IqBase", {{"x", num(1)}});
    // Every callee gets the single argument 1, so captured values show up in front of it.
    auto check = [&](const Value& callee, const Value& expected) {
        EXPECT_EQ(call_ok("feval", {callee, num(1)}), expected) << callee.fmt_debug();
    };
    check(chars("@iq_echo"), tagged("echo", {num(1)}));
    // Blanks after the "@" and at the end are trimmed; the "@" itself has to be the first
    // character, as the rejection test shows.
    check(str("@ iq_echo "), tagged("echo", {num(1)}));
    check(string_array({"@iq_echo"}, {1, 1}), tagged("echo", {num(1)}));
    check(fh("iq_echo"), tagged("echo", {num(1)}));
    check(Value(ExternalFunctionHandle{"IqPkg.fn"}), tagged("pkg", {num(1)}));
    check(Value(BoundFunctionHandle{"iq_user", 7}), tagged("user7", {num(1)}));
    // Captures precede the call's arguments: capture 9 and argument 1 arrive as 9, 1.
    check(Value(Closure{"iq_echo", std::nullopt, {num(9)}}), tagged("echo", {num(9), num(1)}));
    // No id is bound here, so the name is resolved at the call and finds the user function.
    check(Value(Closure{"iq_user", std::nullopt, {num(9)}}), tagged("user7", {num(9), num(1)}));
    // With an id bound the name plays no part: "anything" is not registered in this test, yet user
    // function 7 runs.
    check(Value(Closure{"anything", 7, {num(9)}}), tagged("user7", {num(9), num(1)}));
    // For a call_method closure the captures are the receiver, the method name and then leading
    // arguments, so greet receives the object, 9 and 1.
    check(Value(Closure{"call_method", std::nullopt, {obj, str("greet"), num(9)}}),
          tagged("greet", {obj, num(9), num(1)}));
    // An object as callee goes to its class's subsref, with "()" and the arguments packed in a
    // cell.
    check(object("IqCall"),
          tagged("subsref", {object("IqCall"), str("()"), Value(*make_cell_array_handles({num(1)}, {1, 1}))}));

    // obj() indexes with an empty 1-by-0 cell; the output count reaches the callee.
    Value no_args = call_ok("feval", {object("IqCall")});
    // Index 3 is the cell: the tag, the receiver and "()" come before it.
    const Value& payload = no_args.as<OutputList>().values[3];
    EXPECT_EQ(payload.as<CellArray>().rows, 1u);
    EXPECT_EQ(payload.as<CellArray>().cols, 0u);
    // The trailing 3 is the requested output count, not an argument of the callee.
    EXPECT_EQ(call_ok("feval", {fh("iq_count")}, 3), num(3));
    EXPECT_EQ(call_ok("feval", {fh("iq_count")}), num(1));
}

TEST_F(FunctionValues, FevalRejectsUnusableCallees) {
    auto check = [&](std::initializer_list<Value> args, const Failure& expected) {
        EXPECT_EQ(failure_of(call("feval", args)), expected);
    };
    check({}, {"expected at least 1 args, got 0", std::nullopt});
    // Plain text without "@" is refused by feval, although str2func accepts it.
    check({chars("iq_echo"), num(1)},
          {"feval: expected function handle string starting with '@': got iq_echo", "Marvex:FevalHandleStringInvalid"});
    // The text is not trimmed before the "@" test, so a leading blank is enough to fail. The
    // message quotes the raw text, hence the two spaces after "got".
    check({chars(" @iq_echo")}, {"feval: expected function handle string starting with '@': got  @iq_echo",
                                 "Marvex:FevalHandleStringInvalid"});
    check({chars("@")}, {"feval: function handle name must not be empty", "Marvex:FevalHandleNameInvalid"});
    check({chars("@   ")}, {"feval: function handle name must not be empty", "Marvex:FevalHandleNameInvalid"});
    check({char_matrix({"aaa", "aaa"})},
          {"feval: function handle text input must be scalar row text: char array must be a row vector",
           "Marvex:FevalHandleShapeInvalid"});
    check({string_array({"@a", "@b"}, {1, 2})},
          {"feval: function handle text input must be scalar row text: string array must be scalar",
           "Marvex:FevalHandleShapeInvalid"});
    check({num(3)}, {"feval: unsupported function value: Num(3.0)", "Marvex:FevalFunctionValueUnsupported"});
    // The second capture has to be the method name as text; the number 2 is not, and the error
    // comes from call_method rather than feval.
    check({Value(Closure{"call_method", std::nullopt, {object("IqBase"), num(2)}})},
          {"call_method: closure captures must include method name text", "Marvex:CallMethodNameInvalid"});
    // No user functions are set up in this test, so id 4 cannot be resolved; the message gives
    // both name and id.
    check({Value(BoundFunctionHandle{"gone", 4})},
          {"feval: semantic function handle is unavailable: semantic function handle 'gone' (4) is unavailable",
           "Marvex:SemanticFunctionUnavailable"});
    // iq_echo is registered, so this call would succeed if both "@" were removed. Only one is, and
    // "@iq_echo" is undefined.
    EXPECT_EQ(failure_of(call("feval", {chars("@@iq_echo")})).identifier, "Marvex:UndefinedFunction");
}

// ---------------------------------------------------------------------------------------------
// str2func, func2str, functions

TEST_F(FunctionValues, HandleTextRoundTripsForEveryKind) {
    // str2func can rebuild the bound handle only while the resolver knows iq_user, so the table
    // has to outlive the loop.
    UserFunctions users({{"iq_user", 7}});
    const std::vector<Value> handles = {fh("iq_echo"), Value(ExternalFunctionHandle{"IqPkg.fn"}),
                                        Value(BoundFunctionHandle{"iq_user", 7})};
    for (const Value& f : handles) {
        Value text = call_ok("func2str", {f});
        ASSERT_TRUE(text.is<std::string>());
        EXPECT_EQ(call_ok("str2func", {text}), f);
    }
    // Method handles and closures come back as plain handles of their names.
    EXPECT_EQ(call_ok("str2func", {call_ok("func2str", {Value(MethodFunctionHandle{"move"})})}), fh("move"));
    // The closure's name comes back unchanged and its capture leaves no trace in the text.
    EXPECT_EQ(call_ok("func2str", {Value(Closure{"@anon(x) x+1", std::nullopt, {num(1)}})}), str("@anon(x) x+1"));

    auto check = [&](const Value& text, const Value& handle) {
        EXPECT_EQ(call_ok("str2func", {text}), handle) << text.fmt_debug();
    };
    check(chars("sin"), fh("sin"));
    check(str(" @ sin "), fh("sin"));
    check(chars("@sin"), fh("sin"));
    check(str("pkg.fn"), Value(ExternalFunctionHandle{"pkg.fn"}));
    check(str("a.b.c"), Value(ExternalFunctionHandle{"a.b.c"}));
    // An empty part between or after dots means the name is not dotted, so these two become plain
    // handles instead of external ones.
    check(str("pkg..fn"), fh("pkg..fn"));
    check(str("fn."), fh("fn."));
    // Anonymous-function text is not parsed: all that follows the "@" is taken as a name.
    check(str("@(x) x+1"), fh("(x) x+1"));
    // The id 7 comes from the resolver, as the text holds only the name.
    check(str("iq_user"), Value(BoundFunctionHandle{"iq_user", 7}));
}

TEST_F(FunctionValues, HandleTextErrors) {
    auto check = [&](std::initializer_list<Value> args, const Failure& expected) {
        EXPECT_EQ(failure_of(call("str2func", args)), expected);
    };
    // Argument-count failures carry no identifier, which the nullopt checks.
    check({}, {"expected 1 args, got 0", std::nullopt});
    check({str("@")}, {"str2func: function name must not be empty", "Marvex:Str2FuncNameInvalid"});
    check({str("   ")}, {"str2func: function name must not be empty", "Marvex:Str2FuncNameInvalid"});
    // Empty char text passes the row check and fails only for its empty name.
    check({chars("")}, {"str2func: function name must not be empty", "Marvex:Str2FuncNameInvalid"});
    check({char_matrix({"aaa", "aaa"})},
          {"str2func: function name text input must be scalar row text: char array must be a row vector",
           "Marvex:Str2FuncNameShapeInvalid"});
    check({string_array({"a", "b"}, {1, 2})},
          {"str2func: function name text input must be scalar row text: string array must be scalar",
           "Marvex:Str2FuncNameShapeInvalid"});
    check({num(1)}, {"str2func: expected string/char function name: got Num(1.0)", "Marvex:Str2FuncNameTypeInvalid"});
    EXPECT_EQ(failure_of(call("func2str", {num(2)})),
              (Failure{"func2str: expected function handle: got Num(2.0)", "Marvex:Func2StrHandleTypeInvalid"}));
    EXPECT_EQ(failure_of(call("func2str", {fh("a"), fh("b")})), (Failure{"expected 1 args, got 2", std::nullopt}));
}

TEST_F(FunctionValues, FunctionsDescribesEveryKind) {
    auto info = [](const Value& f) {
        Value r = call_ok("functions", {f});
        std::vector<std::string> fields;
        // Fields are collected in the struct's own order, so the comparisons below also pin the
        // order function, type, file. Reading each value as a string requires all three to be
        // strings.
        for (const auto& [k, v] : r.as<StructValue>().fields) fields.push_back(k + "=" + v.as<std::string>());
        return fields;
    };
    using Fields = std::vector<std::string>;
    EXPECT_EQ(info(fh("sin")), (Fields{"function=sin", "type=simple", "file="}));
    EXPECT_EQ(info(Value(ExternalFunctionHandle{"pkg.fn"})), (Fields{"function=pkg.fn", "type=simple", "file="}));
    EXPECT_EQ(info(Value(MethodFunctionHandle{"move"})), (Fields{"function=move", "type=simple", "file="}));
    EXPECT_EQ(info(Value(BoundFunctionHandle{"u", 3})), (Fields{"function=u", "type=simple", "file="}));
    auto check = [&](const std::string& name, const std::string& type) {
        EXPECT_EQ(info(Value(Closure{name, std::nullopt, {}})), (Fields{"function=" + name, "type=" + type, "file="}));
    };
    // The names from here on sit on either side of the prefix limits: four characters against five
    // for "@anon", and nine against ten for "anonymous#".
    check("@ano", "scopedfunction");
    check("@anon", "anonymous");
    check("@anon1", "anonymous");
    check("anonymous#", "anonymous");
    check("anonymous#3", "anonymous");
    check("anonymous", "scopedfunction");
    check("helper", "scopedfunction");
    // Text is not parsed as a handle here, so the chars "sin" are refused just like a number or an
    // object.
    for (const Value& bad : {num(1), chars("sin"), object("IqBase")}) {
        EXPECT_EQ(failure_of(call("functions", {bad})),
                  (Failure{"functions: expected a function handle", "Marvex:FunctionsHandleUnsupported"}));
    }
}

TEST_F(FunctionValues, MakeAnonJoinsTextOnly) {
    EXPECT_EQ(call_ok("make_anon", {chars("x,y"), chars("x+y")}), str("@anon(x,y) x+y"));
    // The blank between ")" and the body is written even for an empty body, so the result ends in
    // a space.
    EXPECT_EQ(call_ok("make_anon", {chars(""), str("")}), str("@anon() "));
    // Scalars that are not text are converted first: 1 gives "1" and true gives "true".
    EXPECT_EQ(call_ok("make_anon", {num(1), Value(true)}), str("@anon(1) true"));
    const Value matrix = char_matrix({"aaa", "aaa"});
    const Value pair(*make_string_array({"a", "b"}, {1, 2}));
    EXPECT_EQ(failure_of(call("make_anon", {matrix, str("b")})),
              (Failure{"cannot convert multi-row char array to scalar string", std::nullopt}));
    // Both arguments are unusable, and the error is about the string array, which shows that the
    // first argument is converted first.
    EXPECT_EQ(failure_of(call("make_anon", {pair, matrix})),
              (Failure{"cannot convert string array to scalar string", std::nullopt}));
    EXPECT_EQ(failure_of(call("make_anon", {str("a")})), (Failure{"expected 2 args, got 1", std::nullopt}));
    // Only the start of the message is compared, leaving the cell's debug text open.
    EXPECT_TRUE(failure_of(call("make_anon", {str("a"), Value(*make_cell_array_handles({}, {0, 0}))}))
                    .message.starts_with("cannot convert Cell("));
}

// ---------------------------------------------------------------------------------------------
// getmethod

TEST_F(FunctionValues, GetmethodBindsReceiversAndChecksAccess) {
    const Value kid = object("IqKid", {{"x", num(5)}});
    // The name is trimmed, and the closure names the function of the defining class, IqBase, while
    // capturing the IqKid receiver.
    EXPECT_EQ(call_ok("getmethod", {kid, str(" greet ")}), Value(Closure{"IqBase.greet", std::nullopt, {kid}}));
    // An unknown method is no error at this point: the closure keeps receiver, name and calling
    // scope for a later lookup. The scope is empty text outside any class.
    EXPECT_EQ(call_ok("getmethod", {kid, str("absent")}),
              Value(Closure{"__marvex_call_bound_method__", std::nullopt, {kid, str("absent"), str("")}}));
    {
        // The block limits the class scope. If it stayed active, the refusal of "prot" further
        // down would not happen, since IqKid may use protected methods of IqBase.
        ClassContextScope scope(std::string("IqKid"));
        EXPECT_EQ(call_ok("getmethod", {kid, str("absent")}).as<Closure>().captures[2], str("IqKid"));
    }
    // The suite registers no class Pt; a method that is not found passes the access check, and the
    // dotted name turns into an external handle.
    EXPECT_EQ(call_ok("getmethod", {Value(ClassRef{"Pt"}), str(" move ")}), Value(ExternalFunctionHandle{"Pt.move"}));

    // The closure calls the method with the receiver first.
    Value greet = call_ok("getmethod", {kid, str("greet")});
    EXPECT_EQ(call_ok("feval", {greet, num(1)}), tagged("greet", {kid, num(1)}));

    auto refused = [](std::string target) {
        return Failure{"getmethod: method is not accessible from current scope: " + target, "Marvex:MethodPrivate"};
    };
    // The refusal names the receiver's class, IqKid, even though IqBase owns the method.
    EXPECT_EQ(failure_of(call("getmethod", {kid, str("prot")})), refused("IqKid.prot"));
    EXPECT_EQ(failure_of(call("getmethod", {kid, str("secret")})), refused("IqKid.secret"));
    EXPECT_EQ(failure_of(call("getmethod", {Value(ClassRef{"IqBase"}), str("secret")})), refused("IqBase.secret"));
    {
        // Inside the owning class both private and protected methods are open, also through a
        // subclass receiver.
        ClassContextScope scope(std::string("IqBase"));
        EXPECT_TRUE(call("getmethod", {kid, str("secret")}));
        EXPECT_TRUE(call("getmethod", {kid, str("prot")}));
    }
    {
        ClassContextScope scope(std::string("IqKid"));
        // A private method needs the owner's exact scope, so the subclass is refused; the
        // protected one below only needs a scope derived from the owner.
        EXPECT_EQ(failure_of(call("getmethod", {kid, str("secret")})), refused("IqKid.secret"));
        EXPECT_TRUE(call("getmethod", {kid, str("prot")}));
    }
}

TEST_F(FunctionValues, GetmethodErrors) {
    // The number 1 is not a valid receiver either, so this result shows that the empty name is
    // reported first.
    EXPECT_EQ(failure_of(call("getmethod", {num(1), str("  ")})),
              (Failure{"getmethod: method name must not be empty", "Marvex:GetMethodNameInvalid"}));
    // A number, a struct and a function handle all lack a class to look methods up in, and the
    // message appends the receiver's debug text.
    for (const Value& receiver : {num(1), Value(make_struct_value()), fh("f")}) {
        EXPECT_EQ(failure_of(call("getmethod", {receiver, str("m")})),
                  (Failure{"getmethod: unsupported receiver: " + receiver.fmt_debug(),
                           "Marvex:GetMethodReceiverUnsupported"}));
    }
    EXPECT_EQ(failure_of(call("getmethod", {num(1)})), (Failure{"expected 2 args, got 1", std::nullopt}));
    // The name's conversion fails before the receiver is looked at, and that failure has no
    // identifier.
    EXPECT_EQ(failure_of(call("getmethod", {num(1), string_array({"a", "b"}, {1, 2})})),
              (Failure{"cannot convert string array to scalar string", std::nullopt}));
}

// ---------------------------------------------------------------------------------------------
// builtin

Value substruct(std::string type, Value subs) {
    // Always sets both fields, so the tests for a missing field build their structs by hand.
    StructValue s = make_struct_value();
    s.insert("type", chars(type));
    s.insert("subs", std::move(subs));
    return Value(std::move(s));
}

TEST_F(FunctionValues, BuiltinCallsRegisteredBuiltinsByName) {
    UserFunctions users({{"iq_echo", 1}});  // a user function of that name is passed over
    EXPECT_EQ(call_ok("builtin", {chars("iq_echo"), num(1)}), tagged("echo", {num(1)}));
    // Registered names are matched with case, unlike subsref, which the indexing test below also
    // reaches as "SubsRef".
    EXPECT_EQ(failure_of(call("builtin", {chars("IQ_ECHO")})),
              (Failure{"Undefined function: IQ_ECHO", "Marvex:UndefinedFunction"}));
    EXPECT_EQ(call_ok("builtin", {str("iq_count")}, 2), num(2));
    // The builtin called is feval itself, which then sends the object to its class's subsref;
    // element 0 of the list is the tag.
    EXPECT_EQ(call_ok("builtin", {str("feval"), object("IqCall")}).as<OutputList>().values[0], str("subsref"));
    EXPECT_EQ(failure_of(call("builtin", {})), (Failure{"expected at least 1 args, got 0", std::nullopt}));
    EXPECT_EQ(failure_of(call("builtin", {string_array({"a", "b"}, {1, 2})})),
              (Failure{"cannot convert string array to scalar string", std::nullopt}));
}

TEST_F(FunctionValues, BuiltinDefaultIndexingOfObjects) {
    const Value obj = object("IqBase", {{"x", num(4)}});
    EXPECT_EQ(call_ok("builtin", {str("SubsRef"), obj, substruct(".", chars("x"))}), num(4));
    // "hello" is a method and not a property, so the "." subscript calls it with the object as its
    // only argument.
    EXPECT_EQ(call_ok("builtin", {str("subsref"), obj, substruct(".", chars("hello"))}), tagged("hello", {obj}));
    // The assignment returns the changed object, so the new value 6 is read from the result.
    Value written = call_ok("builtin", {str("subsasgn"), obj, substruct(".", str("x")), num(6)});
    EXPECT_EQ(*written.as<ObjectInstance>().properties.find("x"), num(6));

    // Other subscripts, and other argument counts, go to the registered subsref / subsasgn.
    const Value callable = object("IqCall");
    // Only a type of exactly "." gets the default indexing: ".." and " ." take the other route
    // too.
    for (const std::string type : {"()", "{}", "..", " ."}) {
        // Both routes are expected to fail, and comparing the two failures avoids fixing the
        // wording of the registered builtin's message.
        EXPECT_EQ(failure_of(call("builtin", {str("subsref"), callable, substruct(type, num(1))})),
                  failure_of(call("subsref", {callable, substruct(type, num(1))})))
            << type;
        EXPECT_EQ(failure_of(call("builtin", {str("subsasgn"), callable, substruct(type, num(1)), num(2)})),
                  failure_of(call("subsasgn", {callable, substruct(type, num(1)), num(2)})))
            << type;
    }
    const Value paren_args = Value(*make_cell_array_handles({num(1)}, {1, 1}));
    // Three arguments after the name, with no substruct, go to the registered subsref and on to
    // the class's own method.
    EXPECT_EQ(call_ok("builtin", {str("subsref"), callable, str("()"), paren_args}),
              tagged("subsref", {callable, str("()"), paren_args}));

    auto check = [&](const Value& s, std::string_view message) {
        BuiltinResult r = call("builtin", {str("subsref"), obj, s});
        // The assertion leaves the lambda when the call succeeds, so error() is read only on a
        // failed result.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, message);
        // The error context names "builtin", the function the caller used, and not subsref.
        EXPECT_EQ(r.error().context.builtin, "builtin");
        EXPECT_FALSE(r.error().identifier);
    };
    check(num(5), "builtin: substruct argument must be a scalar struct");
    check(
        [] {
            StructValue s = make_struct_value();
            s.insert("subs", chars("x"));
            return Value(std::move(s));
        }(),
        "builtin: substruct argument missing field 'type'");
    check(
        [] {
            StructValue s = make_struct_value();
            s.insert("type", chars("."));
            return Value(std::move(s));
        }(),
        "builtin: substruct argument missing field 'subs'");
    // Here both fields exist but "subs" cannot be read as a member name, so the message comes from
    // the conversion step and starts with "builtin subsref".
    check(substruct(".", Value(make_struct_value())),
          "builtin subsref: cannot convert " + Value(make_struct_value()).fmt_debug() + " to String");
}

}  // namespace
}  // namespace marvex_runtime
