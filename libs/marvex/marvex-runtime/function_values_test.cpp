// Calling function values, method calls by name and function-handle text.
#include "marvex/marvex-runtime/function_values.hpp"

#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/introspection/call_method.hpp"
#include "marvex/marvex-runtime/builtins/introspection/function_handle_text.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime {
namespace {

using namespace testing;
using builtins::introspection::invoke_object_method;
using builtins::introspection::parse_function_handle_text;

// Answers with its arguments followed by the requested output count (-1 when absent).
BuiltinResult echo(BuiltinArgs args) {
    // The count is taken from the recorded state, so the answer shows what a real target would
    // see. A recorded 0 is answered as 0 and stays apart from the -1 of a missing count.
    OutputCount count = requested_output_count();
    args.push_back(Value(count ? static_cast<double>(*count) : -1.0));
    return Value(OutputList{std::move(args)});
}

// Registers the names during static initialisation, before the tests run. The dotted names play
// the methods of FvPoint and FvCircle; fv_plain_method has no class in front and serves the
// fallback from class.method to the bare name.
const StaticRegistration kEchoBuiltins([] {
    for (const char* name : {"fv_args", "FvPoint.move", "FvCircle.area", "fv_plain_method", "FvPoint.subsref"}) {
        submit_builtin_function({.name = name, .summary = "Test builtin.", .category = "general", .implementation = echo});
    }
});

// The arguments and count an echo call received.
Value echoed(std::vector<Value> args, double count) {
    args.push_back(Value(count));
    return Value(OutputList{std::move(args)});
}

// The receiver shared by the tests. Its class name is joined with a method name, so that move
// leads to FvPoint.move.
const Value kPoint(make_object_instance("FvPoint"));

BuiltinResult feval(Value f, BuiltinArgs args) { return feval_value(std::move(f), std::move(args)); }

TEST(FevalValueTest, HandleTexts) {
    // This test records no output count, so the default of 1 shows up as the last value.
    EXPECT_EQ(*feval(str("@fv_args"), {Value(1.0), Value(2.0)}), echoed({Value(1.0), Value(2.0)}, 1));
    EXPECT_EQ(*feval(str("@ fv_args  "), {}), echoed({}, 1));
    EXPECT_EQ(*feval(chars("@fv_args"), {}), echoed({}, 1));
    EXPECT_EQ(*feval(Value(*make_string_array({"@FvPoint.move"}, {1, 1})), {kPoint}), echoed({kPoint}, 1));

    const std::string no_at = "feval: expected function handle string starting with '@': got ";
    const std::string shape = "feval: function handle text input must be scalar row text: ";
    auto check = [&](const Value& f, const Failure& expected) {
        auto r = feval(f, {});
        EXPECT_EQ(failure_of(r), expected) << f.fmt_debug();
        // The undefined-function error comes from the search for the target and not from feval's
        // own checks, so its context is not compared.
        if (!r && expected.identifier != "Marvex:UndefinedFunction") {
            EXPECT_EQ(r.error().context.builtin, "feval") << f.fmt_debug();
        }
    };
    // The text fails for want of an @ although a builtin of that name is registered.
    check(str("fv_args"), {no_at + "fv_args", "Marvex:FevalHandleStringInvalid"});
    // A blank in front of the @ is not trimmed, and the message quotes the text with that blank.
    check(str(" @fv_args"), {no_at + " @fv_args", "Marvex:FevalHandleStringInvalid"});
    // A 1 by 0 array is a row, so it passes the shape check and fails as empty text, with nothing
    // after "got ".
    check(Value(*make_char_array({}, 1, 0)), {no_at, "Marvex:FevalHandleStringInvalid"});
    // The shape is checked before the text, so this fails on its two rows although the first one,
    // "@ab", starts with an @.
    check(Value(*make_char_array({U'@', U'a', U'b', U'c', U'd', U'e'}, 2, 3)),
          {shape + "char array must be a row vector", "Marvex:FevalHandleShapeInvalid"});
    check(Value(*make_string_array({"@a", "@b"}, {1, 2})),
          {shape + "string array must be scalar", "Marvex:FevalHandleShapeInvalid"});
    // The @ satisfies the text check; what is left is blank and fails as a name.
    check(str("@ "), {"feval: function handle name must not be empty", "Marvex:FevalHandleNameInvalid"});
    check(str("@fv_missing"), {"Undefined function: fv_missing", "Marvex:UndefinedFunction"});
    check(Value(3.0), {"feval: unsupported function value: Num(3.0)", "Marvex:FevalFunctionValueUnsupported"});
    check(Value(MethodFunctionHandle{"  "}),
          {"feval: function handle name must not be empty", "Marvex:FevalHandleNameInvalid"});
    // Without user-function hooks a method handle has nothing to call.
    check(Value(MethodFunctionHandle{" fv_args "}),
          {R"(Undefined function for callable identity Method(MethodId("fv_args")))", "Marvex:UndefinedFunction"});
    // No user functions are installed in this test, so the id 12 finds nothing, and the message
    // gives the handle's name and id.
    check(Value(BoundFunctionHandle{"f", 12}),
          {"feval: semantic function handle is unavailable: semantic function handle 'f' (12) is unavailable",
           "Marvex:SemanticFunctionUnavailable"});
    // The id decides here: g is not looked up and appears only in the message.
    check(Value(Closure{"g", 7, {}}),
          {"feval: semantic function handle is unavailable: semantic closure 'g' (7) is unavailable",
           "Marvex:SemanticFunctionUnavailable"});
}

TEST(FevalValueTest, HandlesClosuresAndObjects) {
    EXPECT_EQ(*feval(Value(FunctionHandle{"fv_args"}), {Value(1.0)}), echoed({Value(1.0)}, 1));
    // A dotted name takes the way through call_callable instead of the builtin shortcut and still
    // ends at the registered builtin.
    EXPECT_EQ(*feval(Value(ExternalFunctionHandle{"FvPoint.move"}), {}), echoed({}, 1));
    // A closure's captures come before the call's arguments.
    const Value closure(Closure{"fv_args", std::nullopt, {str("a"), str("b")}});
    EXPECT_EQ(*feval(closure, {str("x"), str("y")}), echoed({str("a"), str("b"), str("x"), str("y")}, 1));
    // A call_method closure: receiver, method name, then the remaining captures and the arguments.
    const Value method_closure(Closure{"call_method", std::nullopt, {kPoint, str("move"), Value(3.0)}});
    // FvPoint and move lead to FvPoint.move. The method name is used up in finding the target and
    // is not among the arguments it receives.
    EXPECT_EQ(*feval(method_closure, {Value(4.0)}), echoed({kPoint, Value(3.0), Value(4.0)}, 1));
    // A char row serves as the method name just as a string does.
    const Value char_name(Closure{"call_method", std::nullopt, {kPoint, chars("move")}});
    EXPECT_EQ(*feval(char_name, {}), echoed({kPoint}, 1));
    // Two captures are enough for the call_method form, so the number 5 fails as a method name and
    // the call does not go on to a function named call_method.
    auto bad_name = feval(Value(Closure{"call_method", std::nullopt, {kPoint, Value(5.0)}}), {});
    EXPECT_EQ(failure_of(bad_name),
              (Failure{"call_method: closure captures must include method name text", "Marvex:CallMethodNameInvalid"}));
    EXPECT_EQ(bad_name.error().context.builtin, "call_method");

    // obj(a, b): the class's subsref overload with "()" and a one-row cell of the arguments.
    auto indexed = feval(kPoint, {Value(1.0), Value(2.0)});
    ASSERT_TRUE(indexed) << indexed.error().message;
    const auto& items = indexed->as<OutputList>().values;
    // The object, the text "()", the cell and echo's own count make 4 items. The check has to stop
    // the test, since the lines below index into them.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], kPoint);
    EXPECT_EQ(items[1], str("()"));
    EXPECT_EQ(items[2].as<CellArray>().shape, (Shape{1, 2}));
    // Row and column count from 0, so (0, 1) is the second argument.
    EXPECT_EQ(*items[2].as<CellArray>().get(0, 1), Value(2.0));
    // An object whose class has no subsref overload fails; it is not called in some other way.
    EXPECT_EQ(failure_of(feval(Value(make_object_instance("FvNoIndexing")), {})),
              (Failure{"subsref: class does not define subsref for indexing operation", "Marvex:MissingSubsref"}));
}

TEST(FevalValueTest, OutputCounts) {
    {
        OutputCountScope scope(3);
        EXPECT_EQ(*feval(str("@fv_args"), {}), echoed({}, 3));
    }
    {
        // A scope can also record that no count was asked for, and feval_value then falls back to
        // 1.
        OutputCountScope scope(std::nullopt);
        EXPECT_EQ(*feval(str("@fv_args"), {}), echoed({}, 1));
    }
    EXPECT_EQ(*call_value_with_count({}, str("@fv_args"), 2), echoed({}, 2));
    // Zero is a count of its own and is not replaced by the default.
    EXPECT_EQ(*call_value_with_count({}, str("@fv_args"), 0), echoed({}, 0));
    // The inner call fails, yet its count of 2 must be gone afterwards and the outer 5 back in
    // force. The push needs its pop, or the 5 would stay recorded for what follows.
    push_output_count(5);
    EXPECT_FALSE(call_value_with_count({}, Value(1.0), 2));
    EXPECT_EQ(requested_output_count(), 5u);
    pop_output_count();
    // The count comes in as a parameter here, so the target sees 4 although the test has recorded
    // none. The name needs no @ on this path.
    EXPECT_EQ(*feval_by_name(" fv_args ", {}, 4), echoed({}, 4));
    EXPECT_EQ(failure_of(feval_by_name(" \t", {}, 1)),
              (Failure{"feval: function handle name must not be empty", "Marvex:FevalHandleNameInvalid"}));
    // The receiver is passed as an ordinary first argument; call_class_method adds none itself.
    EXPECT_EQ(*call_class_method("FvPoint", {kPoint}, "move", 2), echoed({kPoint}, 2));
}

TEST(FevalValueTest, UserFunctionsAnswerBoundHandlesAndNames) {
    // The expected answer of a user function is its id as a number, so the value shows which
    // function was reached.
    UserFunctions users({{"uf", 12}, {"FvPoint.move", 13}});
    EXPECT_EQ(*feval(Value(BoundFunctionHandle{"f", 12}), {Value(1.0)}), Value(12.0));
    EXPECT_EQ(users.invocations().back().args, (std::vector<Value>{Value(1.0)}));
    // The id 7 is not in the table above and is still answered: a bound id is called as it stands,
    // without a name lookup.
    EXPECT_EQ(*feval(Value(Closure{"g", 7, {Value(2.0)}}), {Value(3.0)}), Value(7.0));
    EXPECT_EQ(users.invocations().back().args, (std::vector<Value>{Value(2.0), Value(3.0)}));
    // A user function has this name, so the builtin shortcut does not apply.
    EXPECT_EQ(*feval(str("@uf"), {}), Value(12.0));
    // A closure without a bound function: its name resolved first.
    EXPECT_EQ(*feval(Value(Closure{"uf", std::nullopt, {}}), {}), Value(12.0));
    // The user function of the qualified method name answers before the builtin.
    EXPECT_EQ(*feval(Value(MethodFunctionHandle{"uf"}), {}), Value(12.0));
    EXPECT_EQ(*call_class_method("FvPoint", {kPoint}, "move", 1), Value(13.0));
}

// feval's entry with the function value in front of the arguments answers as feval_value, for the
// handles that reach their target in place as for the rest.
TEST(FevalValueTest, FunctionInFrontOfTheArgumentsAnswersAsFevalValue) {
    UserFunctions users({{"uf", 12}, {"FvPoint.move", 13}});
    // The first seven are handles by name, which feval_front calls in place. The closure, the text
    // and the number take the general way through feval_value. Blank and unknown names are among
    // them so that failures are compared as well.
    const std::vector<Value> functions = {
        Value(FunctionHandle{"fv_args"}),
        Value(FunctionHandle{" fv_args\t"}),
        Value(FunctionHandle{"  "}),
        Value(FunctionHandle{"fv_missing"}),
        Value(FunctionHandle{"uf"}),
        Value(ExternalFunctionHandle{"FvPoint.move"}),
        Value(ExternalFunctionHandle{"fv_args"}),
        Value(Closure{"fv_args", std::nullopt, {str("a")}}),
        str("@fv_args"),
        Value(3.0),
    };
    // The empty list matters because nothing is then left after the function value.
    const std::vector<std::vector<Value>> argument_lists = {
        {}, {Value(1.0)}, {Value(1.0), str("b"), Value(3.0), Value(4.0), Value(5.0)}};
    // Runs the pairs once without a count and once with 2, so both the default and a recorded
    // count are compared.
    for (OutputCount count : {OutputCount{}, OutputCount{2}}) {
        OutputCountScope scope(count);
        for (const Value& f : functions) {
            for (const std::vector<Value>& args : argument_lists) {
                // args is copied, because the same values are needed again for the second call.
                const BuiltinResult expected = feval(f, BuiltinArgs(args));
                BuiltinArgs list{f};
                list.insert(list.end(), args.begin(), args.end());
                const BuiltinResult got = feval_front(std::move(list));
                // Success or failure must agree before going on, since the branches below read the
                // value or the error of both results.
                ASSERT_EQ(bool(got), bool(expected)) << f.fmt_debug();
                if (expected) {
                    EXPECT_EQ(*got, *expected) << f.fmt_debug();
                } else {
                    EXPECT_EQ(failure_of(got), failure_of(expected)) << f.fmt_debug();
                }
            }
        }
    }
}

TEST(ValueToCallableTest, NormalisesCallbacks) {
    // No user functions are installed yet, so the texts become unbound handles; further down the
    // names f and pkg.g are known and the results are bound.
    EXPECT_EQ(value_to_callable(str("@f")), Value(FunctionHandle{"f"}));
    // The dot makes the handle external. The blanks are trimmed, and the @ may be left out.
    EXPECT_EQ(value_to_callable(str(" pkg.f ")), Value(ExternalFunctionHandle{"pkg.f"}));
    EXPECT_EQ(value_to_callable(Value(5.0)), Value(5.0));
    EXPECT_EQ(value_to_callable(str("@")), str("@"));  // a parse error leaves the value as it was
    // Two rows, like the two strings below, are no single name, so the value comes back unchanged
    // and without an error.
    const Value two_rows(*make_char_array({U'a', U'b'}, 2, 1));
    EXPECT_EQ(value_to_callable(two_rows), two_rows);
    const Value two_strings(*make_string_array({"a", "b"}, {1, 2}));
    EXPECT_EQ(value_to_callable(two_strings), two_strings);
    EXPECT_EQ(value_to_callable(Value(FunctionHandle{"f"})), Value(FunctionHandle{"f"}));

    UserFunctions users({{"f", 12}, {"pkg.g", 13}});
    // The outer blanks and the one after the @ are removed before f is looked up.
    EXPECT_EQ(value_to_callable(str(" @ f ")), Value(BoundFunctionHandle{"f", 12}));
    EXPECT_EQ(value_to_callable(Value(FunctionHandle{"f"})), Value(BoundFunctionHandle{"f", 12}));
    EXPECT_EQ(value_to_callable(Value(MethodFunctionHandle{"f"})), Value(BoundFunctionHandle{"f", 12}));
    EXPECT_EQ(value_to_callable(Value(ExternalFunctionHandle{"pkg.g"})), Value(BoundFunctionHandle{"pkg.g", 13}));
    EXPECT_EQ(value_to_callable(Value(ExternalFunctionHandle{"f"})), Value(ExternalFunctionHandle{"f"}));  // not dotted
    // Binding fills in the id 12 and leaves the captures alone.
    EXPECT_EQ(value_to_callable(Value(Closure{"f", std::nullopt, {Value(1.0)}})), Value(Closure{"f", 12, {Value(1.0)}}));
    // The id 3 is kept, although a lookup of f would give 12.
    EXPECT_EQ(value_to_callable(Value(Closure{"f", 3, {}})), Value(Closure{"f", 3, {}}));
}

TEST(FunctionHandleTextTest, Parse) {
    auto check = [&](const Value& text, const Value& handle) {
        EXPECT_EQ(*parse_function_handle_text(text), handle) << text.fmt_debug();
    };
    check(str("sin"), Value(FunctionHandle{"sin"}));
    check(str("@sin"), Value(FunctionHandle{"sin"}));
    check(str(" @ sin "), Value(FunctionHandle{"sin"}));
    check(chars("@pkg.f"), Value(ExternalFunctionHandle{"pkg.f"}));
    check(Value(*make_string_array({"pkg.f"}, {1, 1})), Value(ExternalFunctionHandle{"pkg.f"}));
    // A dot at either end of the text makes a plain handle, even when another dot stands inside as
    // it does here.
    check(str("a.b."), Value(FunctionHandle{"a.b."}));
    check(str(".a"), Value(FunctionHandle{".a"}));
    // Only one @ is removed; a second one belongs to the name.
    check(str("@@f"), Value(FunctionHandle{"@f"}));
    // What follows the @ is taken as a name and not parsed as code.
    check(str("@(x) x+1"), Value(FunctionHandle{"(x) x+1"}));
    // The dot of .^ stands inside the text, so this counts as a dotted name and gives an external
    // handle.
    check(str("@(x) x.^2"), Value(ExternalFunctionHandle{"(x) x.^2"}));

    const Failure empty{"str2func: function name must not be empty", "Marvex:Str2FuncNameInvalid"};
    const std::string shape = "str2func: function name text input must be scalar row text: ";
    struct Bad {
        Value text;
        Failure expected;
    };
    // A 1 by 0 char array is a row and fails as an empty name, while a 0 by 0 array has no row and
    // fails on its shape.
    const std::vector<Bad> bad = {
        {str("@"), empty},
        {str(""), empty},
        {str("   "), empty},
        {Value(*make_char_array({}, 1, 0)), empty},
        {Value(*make_char_array({}, 0, 0)), {shape + "char array must be a row vector", "Marvex:Str2FuncNameShapeInvalid"}},
        {Value(*make_string_array({}, {0, 0})), {shape + "string array must be scalar", "Marvex:Str2FuncNameShapeInvalid"}},
        {Value(true), {"str2func: expected string/char function name: got Bool(true)", "Marvex:Str2FuncNameTypeInvalid"}},
    };
    for (const Bad& b : bad) {
        auto r = parse_function_handle_text(b.text);
        EXPECT_EQ(failure_of(r), b.expected) << b.text.fmt_debug();
        // The error may be read only on a failure; an unexpected success has already been reported
        // by the comparison above.
        if (!r) {
            EXPECT_EQ(r.error().context.builtin, "str2func");
        }
    }
    // With f known as a user function, the parse itself already gives the bound handle.
    UserFunctions users({{"f", 12}});
    EXPECT_EQ(*parse_function_handle_text(str("@f")), Value(BoundFunctionHandle{"f", 12}));
}

TEST(CallMethodTest, CallsTheQualifiedMethodThenThePlainName) {
    EXPECT_EQ(*call("call_method", {kPoint, str("move"), Value(1.0), Value(2.0)}),
              echoed({kPoint, Value(1.0), Value(2.0)}, 1));
    // The blanks around the method name are trimmed, and the count 2 reaches the method.
    EXPECT_EQ(*call("call_method", {kPoint, chars("  move ")}, 2), echoed({kPoint}, 2));
    // No function FvPoint.fv_plain_method is registered, so the bare name is tried next, with the
    // receiver still as its first argument.
    EXPECT_EQ(*call("call_method", {kPoint, str("fv_plain_method"), Value(1.0)}), echoed({kPoint, Value(1.0)}, 1));
    // A handle dispatches on the class of the object it refers to.
    const Value circle(HandleRef{"FvShape", make_heap_cell(Value(make_object_instance("FvCircle"))), true});
    // The handle names FvShape, but the object in its cell is an FvCircle, so FvCircle.area
    // answers. It receives the handle itself and not the object inside.
    EXPECT_EQ(*call("call_method", {circle, str("area")}), echoed({circle}, 1));
    EXPECT_EQ(*invoke_object_method(kPoint, "move", {Value(9.0)}), echoed({kPoint, Value(9.0)}, 1));
}

TEST(CallMethodTest, Failures) {
    const Failure empty{"call_method: method name must not be empty", "Marvex:CallMethodNameInvalid"};
    struct Case {
        std::vector<Value> args;
        Failure expected;
    };
    // Too few arguments and a string array of two elements give errors without an identifier; the
    // checks of the name and the receiver set one. For nothing_here neither the qualified nor the
    // bare name exists, and the message quotes the bare one.
    const std::vector<Case> cases = {
        {{kPoint}, {"expected at least 2 args, got 1", std::nullopt}},
        {{}, {"expected at least 2 args, got 0", std::nullopt}},
        {{kPoint, str("")}, empty},
        {{kPoint, str(" \t ")}, empty},
        {{Value(42.0), str("move")},
         {"call_method: requires object receiver: unsupported receiver Num(42.0) for method 'move'",
          "Marvex:InvalidObjectDispatch"}},
        {{kPoint, Value(*make_string_array({"a", "b"}, {1, 2}))},
         {"cannot convert string array to scalar string", std::nullopt}},
        {{kPoint, str("nothing_here")}, {"Undefined function: nothing_here", "Marvex:UndefinedFunction"}},
    };
    // The index is printed with a mismatch, so that the failing row can be found in the table.
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(failure_of(call("call_method", cases[i].args)), cases[i].expected) << i;
}

}  // namespace
}  // namespace marvex_runtime
