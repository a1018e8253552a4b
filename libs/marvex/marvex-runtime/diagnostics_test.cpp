// error, assert, rethrow and deal, called by name.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime {
namespace {

using namespace testing;

// One table row: the arguments handed to the builtin and the failure that must come back. The rows
// describe failures, so a call that succeeds is a mismatch.
struct Case {
    std::vector<Value> args;
    // The message comes first, then the identifier. std::nullopt expects an error with no
    // identifier at all, which is different from the general "Marvex:error".
    Failure expected;
};

// Builds a struct argument with its fields inserted in the order given. The list is taken by value
// so that the values can be moved out of it; an empty list gives a struct without fields.
Value message_struct(std::vector<std::pair<std::string, Value>> fields) {
    StructValue s;
    for (auto& [name, v] : fields) s.insert(name, std::move(v));
    return Value(std::move(s));
}

// NaN is unequal to zero, so a plain nonzero test would accept it. The assert tables expect it to
// fail a condition.
const double kNan = std::numeric_limits<double>::quiet_NaN();
// Shared by two tables: error reports this text as it stands, assert puts "assert: " in front of
// it.
const std::string kNotEnoughArgs = "sprintf: not enough input arguments for format specifier";

// A lone message is taken literally, so "50%" and "%d" survive; formatting starts once values
// follow. In front of further arguments, "pkg:id" and even "Done" are read as identifiers, while
// "Value %d too large" is the format. An identifier without a colon gains a prefix: "Done" becomes
// "Marvex:Done". Surplus values are dropped, so "%d %d" with 1, 2, 3 gives "1 2".
TEST(ErrorBuiltinTest, MessagesAndIdentifiers) {
    // Two strings cannot stand for one text, so the array is refused both as the sole argument and
    // as the message after an identifier.
    const Value two_strings(*make_string_array({"a", "b"}, {1, 2}));
    const std::vector<Case> cases = {
        {{}, {"error: missing message argument", "Marvex:error"}},
        {{str("Disk full")}, {"Disk full", "Marvex:error"}},
        {{chars("Disk full")}, {"Disk full", "Marvex:error"}},
        {{str("50%")}, {"50%", "Marvex:error"}},
        {{str("a\\nb %d")}, {"a\\nb %d", "Marvex:error"}},
        {{str("Value %d too large"), Value(7.0)}, {"Value 7 too large", "Marvex:error"}},
        {{str("pkg:id"), str("Count %d"), Value(3.0)}, {"Count 3", "pkg:id"}},
        {{str("pkg:id"), str("Count %d")}, {"Count %d", "pkg:id"}},
        {{str("pkg:id"), str("%d %d"), Value(1.0), Value(2.0), Value(3.0)}, {"1 2", "pkg:id"}},
        {{str("Done"), Value(5.0)}, {"5", "Marvex:Done"}},
        {{str(" pkg:id "), str("x")}, {"x", "pkg:id"}},
        {{Value(1.0)}, {"1", "Marvex:error"}},
        {{message_struct({{"messageid", str("a:b")}, {"msg", str("m %d")}})}, {"m %d", "a:b"}},
        {{message_struct({{"identifier", str("short")}, {"message", str("m")}, {"stack", Value(1.0)}})},
         {"m", "Marvex:short"}},
        {{message_struct({{"identifier", str("")}, {"message", str("m")}})}, {"m", "Marvex:error"}},
        {{message_struct({{"message", str("m")}})}, {"error: message struct must contain an 'identifier' field", "Marvex:error"}},
        {{message_struct({})}, {"error: message struct must contain an 'identifier' field", "Marvex:error"}},
        {{message_struct({{"identifier", str("a:b")}})}, {"error: message struct must contain a 'message' field", "Marvex:error"}},
        {{message_struct({{"identifier", str("a:b")}, {"message", str("m")}}), Value(1.0)},
         {"error: additional arguments are not allowed when passing a message struct", "Marvex:error"}},
        {{message_struct({{"identifier", Value(make_object_instance("C"))}, {"message", str("m")}})},
         {"error: cannot convert Object(ObjectInstance { class_name: \"C\", properties: {} }) to String", "Marvex:error"}},
        {{Value(MException{"abc", "boom", {"frame"}})}, {"boom", "Marvex:abc"}},
        {{Value(MException{"x:y", "boom %d", {}})}, {"boom %d", "x:y"}},
        {{Value(MException{"abc", "boom", {}}), Value(1.0)},
         {"error: additional arguments are not allowed when passing an MException", "Marvex:error"}},
        {{two_strings}, {"error: cannot convert string array to scalar string", "Marvex:error"}},
        {{str("pkg:id"), two_strings}, {"error: cannot convert string array to scalar string", "Marvex:error"}},
        {{str("%d and %s"), Value(1.0)}, {kNotEnoughArgs, "Marvex:error"}},
        {{str("pkg:id"), str("%d and %s"), Value(1.0)}, {kNotEnoughArgs, "Marvex:error"}},
    };
    // The index names the failing row, counted from zero: case 5 is the "Value %d too large" row.
    for (size_t i = 0; i < cases.size(); ++i) {
        auto r = call("error", cases[i].args);
        EXPECT_EQ(failure_of(r), cases[i].expected) << "case " << i;
        // EXPECT_EQ carries on after a mismatch, so a row that wrongly succeeded still gets here
        // and has no error to read.
        if (!r) {
            EXPECT_EQ(r.error().context.builtin, "error") << "case " << i;
        }
    }
    // A formatting failure keeps the format engine's error as the cause.
    auto bad_format = call("error", {str("%d and %s"), Value(1.0)});
    // ASSERT rather than EXPECT, because the next check dereferences the cause.
    ASSERT_NE(bad_format.error().cause(), nullptr);
    EXPECT_EQ(bad_format.error().cause()->display(), kNotEnoughArgs);
}

// A condition holds when no element is zero or NaN, which makes the empty arrays hold as well. A
// complex value needs just one nonzero part: 0+1i holds although its real part is zero.
TEST(AssertBuiltinTest, ConditionsThatHold) {
    const std::vector<Value> holding = {
        Value(true),
        Value(1.0),
        Value(-0.5),
        Value(IntValue::i8(-1)),
        Value(IntValue::u64(std::numeric_limits<uint64_t>::max())),
        Value::complex(0, 1),
        Value(*make_tensor({}, {0, 0})),
        Value(*make_tensor({}, {1, 0})),
        Value(*make_tensor({1, 2, 3}, {1, 3})),
        Value(*make_logical_array({1, 1}, {1, 2})),
        Value(*make_logical_array({}, {0, 3})),
        Value(*make_complex_tensor({{0, 1}, {2, 0}}, {1, 2})),
    };
    for (const Value& c : holding) {
        // 5.0 is not valid message text: after a false condition the misuse table expects an
        // invalidInput error for it. Success here shows that a holding condition returns before
        // the message is checked.
        auto r = call("assert", {c, Value(5.0)});  // the message arguments are not examined
        ASSERT_TRUE(r) << c.fmt_debug() << ": " << r.error().message;
        EXPECT_EQ(*r, Value(0.0));
    }
}

// One bad element fails the whole array, as in {1, 0}. NaN in either part of a complex value fails
// it even when the other part is nonzero.
TEST(AssertBuiltinTest, ConditionsThatFail) {
    const std::vector<Value> failing = {
        Value(false),
        Value(0.0),
        Value(kNan),
        Value(IntValue::u8(0)),
        Value::complex(0, 0),
        Value::complex(kNan, 1),
        Value(*make_tensor({1, kNan}, {1, 2})),
        Value(*make_tensor({1, 0}, {2, 1})),
        Value(*make_logical_array({1, 0}, {1, 2})),
        Value(*make_complex_tensor({{1, 0}, {0, 0}}, {1, 2})),
        Value(*make_complex_tensor({{1, kNan}}, {1, 1})),
    };
    for (const Value& c : failing) {
        // The parentheses around Failure{...} keep the macro from splitting its argument at the
        // comma between the braces.
        EXPECT_EQ(failure_of(call("assert", {c})), (Failure{"Assertion failed.", "Marvex:assertion:failed"}))
            << c.fmt_debug();
    }
}

// Unlike error, assert formats a lone message too: "100%%" becomes "100%", and "n = %d" without a
// value is an invalidInput error. "bad" before another text is an identifier, but "two words"
// contains a space and so is the message itself.
TEST(AssertBuiltinTest, FailureMessagesAndMisuse) {
    // Expected for a number in the place of the message or the identifier, and for a 2-by-1 char
    // array, which is a column and not a row of text.
    const std::string text_error = "assert: message text must be a string scalar or character vector.";
    // The device array row relies on no acceleration provider being registered in the test
    // process. Its message does not contain "gpu", so the dispatcher returns it without a retry on
    // the host.
    const std::vector<Case> cases = {
        {{}, {"Not enough input arguments.", "Marvex:minrhs"}},
        {{str("abc")}, {"assert: first input must be logical or numeric.", "Marvex:assertion:invalidCondition"}},
        {{Value(make_cell_array_handles_2d({}, 0, 0).value())},
         {"assert: first input must be logical or numeric.", "Marvex:assertion:invalidCondition"}},
        {{Value(0.0), str("Bad value %d"), Value(3.0)}, {"Bad value 3", "Marvex:assertion:failed"}},
        {{Value(false), str("100%%")}, {"100%", "Marvex:assertion:failed"}},
        {{Value(false), chars("plain")}, {"plain", "Marvex:assertion:failed"}},
        {{Value(false), str("n = %d")}, {"assert: " + kNotEnoughArgs, "Marvex:assertion:invalidInput"}},
        {{Value(false), str("pkg:bad"), str("Count %d"), Value(2.0)}, {"Count 2", "pkg:bad"}},
        {{Value(false), str("bad"), str("x")}, {"x", "Marvex:bad"}},
        {{Value(false), str("two words"), str("x")}, {"two words", "Marvex:assertion:failed"}},
        {{Value(false), Value(5.0)}, {text_error, "Marvex:assertion:invalidInput"}},
        {{Value(false), str("pkg:bad"), Value(5.0)}, {text_error, "Marvex:assertion:invalidInput"}},
        {{Value(false), Value(5.0), str("x")}, {text_error, "Marvex:assertion:invalidInput"}},
        {{Value(false), Value(*make_char_array({U'a', U'b'}, 2, 1))}, {text_error, "Marvex:assertion:invalidInput"}},
        {{Value(GpuTensorHandle{{1}, 0, 1})},
         {"assert: gather: no acceleration provider registered", "Marvex:assertion:invalidInput"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto r = call("assert", cases[i].args);
        EXPECT_EQ(failure_of(r), cases[i].expected) << "case " << i;
        if (!r) {
            EXPECT_EQ(r.error().context.builtin, "assert") << "case " << i;
        }
    }
}

// An exception keeps its identifier unchanged: "abc" stays "abc", where error turns it into
// "Marvex:abc". A string becomes the message unformatted, and other values, char arrays included,
// are reported in their debug form.
TEST(RethrowBuiltinTest, RaisesTheDescribedError) {
    const std::vector<Case> cases = {
        {{}, {"expected 1 args, got 0", std::nullopt}},
        {{str("a"), str("b")}, {"expected 1 args, got 2", std::nullopt}},
        {{Value(MException{"abc", "it broke", {"f"}})}, {"it broke", "abc"}},
        {{str("plain text %d")}, {"plain text %d", std::nullopt}},
        {{chars("x")}, {"Marvex:error: " + chars("x").fmt_debug(), std::nullopt}},
        {{Value(5.0)}, {"Marvex:error: Num(5.0)", std::nullopt}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto r = call("rethrow", cases[i].args);
        EXPECT_EQ(failure_of(r), cases[i].expected) << "case " << i;
        if (!r) {
            // Unlike error and assert, the errors raised here must not name a builtin, the
            // argument count errors included.
            EXPECT_FALSE(r.error().context.builtin) << "case " << i;
        }
    }
}

TEST(DealBuiltinTest, SeveralOutputs) {
    // ASSERT_TRUE returns from the lambda alone, so the checks after a failed one still run.
    auto check = [&](std::initializer_list<Value> args, size_t count, std::initializer_list<Value> outputs) {
        auto r = call("deal", args, count);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, Value(OutputList{outputs})) << count;
    };
    check({Value(1.0), Value(2.0)}, 2, {Value(1.0), Value(2.0)});
    check({Value(1.0), Value(2.0)}, 3, {Value(1.0), Value(2.0), Value(0.0)});
    check({Value(1.0), Value(2.0), Value(3.0)}, 2, {Value(1.0), Value(2.0)});
    // A single input is not repeated for each output: the second one is filled with 0.
    check({Value(7.0)}, 2, {Value(7.0), Value(0.0)});
    check({Value(7.0)}, 0, {});
    check({}, 0, {});
}

// With no output count, or a count of one, the inputs come back together in one cell row instead
// of an output list.
TEST(DealBuiltinTest, OneOutputIsACellRow) {
    for (OutputCount count : {OutputCount{}, OutputCount{1}}) {
        // The cell is kept as a separate object because the result of call is a temporary that
        // ends with this statement.
        const CellArray five = call("deal", {Value(5.0)}, count)->as<CellArray>();
        EXPECT_EQ(five.shape, (Shape{1, 1}));
        EXPECT_EQ(*five.get(0, 0), Value(5.0));
        const CellArray two = call("deal", {Value(1.0), str("a")}, count)->as<CellArray>();
        EXPECT_EQ(two.shape, (Shape{1, 2}));
        EXPECT_EQ(*two.get(0, 1), str("a"));
        // No inputs still give one row, with zero columns.
        EXPECT_EQ(call("deal", {}, count)->as<CellArray>().shape, (Shape{1, 0}));
    }
}

// Short lists are padded with 0 and long ones cut, first on the helper directly and then through
// deal.
TEST(DealBuiltinTest, OutputListsAreFittedToTheCount) {
    using builtins::common::make_output_list;
    EXPECT_EQ(*make_output_list(2, {Value(1.0), str("x")}), Value(OutputList{{Value(1.0), str("x")}}));
    EXPECT_EQ(*make_output_list(0, {Value(1.0)}), Value(OutputList{}));
    EXPECT_EQ(*make_output_list(3, {Value(4.0)}), Value(OutputList{{Value(4.0), Value(0.0), Value(0.0)}}));
    // A count beyond memory is refused, not attempted.
    const uint64_t huge = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(make_output_list(huge, {}).error(),
              "output list of 18446744073709551615 values is too large for memory");
    // 2^50 lies far below the uint64_t maximum, so refusing just the largest count would not pass.
    EXPECT_EQ(make_output_list(uint64_t{1} << 50, {}).error(),
              "output list of 1125899906842624 values is too large for memory");
    // Had the allocation been attempted and thrown, the dispatcher would report "deal: out of
    // memory" or "deal: requested size is too large". The exact text shows that the helper's
    // refusal came through.
    auto through_deal = call("deal", {Value(1.0)}, huge);
    EXPECT_EQ(failure_of(through_deal),
              (Failure{"deal: output list of 18446744073709551615 values is too large for memory", std::nullopt}));
    EXPECT_EQ(through_deal.error().context.builtin, "deal");
}

}  // namespace
}  // namespace marvex_runtime
