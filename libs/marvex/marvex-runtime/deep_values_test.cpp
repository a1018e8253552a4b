// Builtins that walk into cells, called on values nested 100,000 deep: each answers (a result or
// its own error) without native recursion overflowing the stack.
#include <gtest/gtest.h>

#include "marvex/marvex-builtins/nested_test_support.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

using marvex_builtins::testing::nested;

// Must stay above the 256 levels that char accepts, and large enough that one native call per
// level would exhaust an ordinary stack.
constexpr size_t kDepth = 100000;

Value deep(Value leaf) { return nested(kDepth, "c", std::move(leaf)); }

TEST(DeepValues, BuiltinsThatWalkCellsAnswerWithoutOverflow) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        BuiltinResult expected;
    };
    const Value text = chars("x");
    // A well-formed warning state used as the innermost value: the same nesting that fails around
    // a number must succeed around this struct. It is filled before the table is built, because
    // the table takes its value at that point.
    Value state(StructValue{});
    state.as<StructValue>().insert("identifier", chars("Deep:values:test"));
    state.as<StructValue>().insert("state", chars("off"));
    // The isequal pairs differ in nothing, in the innermost value, or by one level of depth, so a
    // comparison that gives up early would get one of them wrong. The warning error quotes
    // Num(1.0), which shows that its walk reached the bottom.
    const std::vector<Case> cases = {
        {"char", {deep(text)},
         qv::fail(error_with_identifier(new_runtime_error("char: cell arrays nested deeper than 256 levels are not supported"),
                                        "Marvex:char:InvalidInput"))},
        {"delete", {deep(Value(1.0))},
         qv::fail(error_with_identifier(
             new_runtime_error("delete: filename must be a character vector, string scalar, string array, or cell "
                               "array of character vectors"),
             "Marvex:delete:InvalidInput"))},
        {"isequal", {deep(text), deep(text)}, Value(true)},
        {"isequal", {deep(text), deep(chars("y"))}, Value(false)},
        {"isequal", {deep(text), nested(kDepth - 1, "c", text)}, Value(false)},
        {"warning", {deep(Value(1.0))},
         qv::fail(error_with_identifier(
             new_runtime_error("warning: expected a struct or cell array of structs, got Num(1.0)"), "Marvex:warning"))},
        {"warning", {deep(state)}, Value(0.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BuiltinResult r = call(c.name, c.args);
        // The expected result picks the branch, so one table can hold both successes and failures.
        if (c.expected) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, *c.expected);
        } else {
            EXPECT_EQ(failure_of(r), failure_of(c.expected));
        }
    }
}

// A few levels are read as before: char opens cells in cells, delete and isequal walk them in order.
TEST(DeepValues, ShallowNestingKeepsItsMeaning) {
    EXPECT_EQ(*call("char", {nested(3, "c", chars("ab"))}), chars("ab"));
    // 256 is the limit named in char's error message, and nesting of exactly that depth must still
    // be accepted.
    EXPECT_EQ(*call("char", {nested(256, "c", chars("ab"))}), chars("ab"));
    EXPECT_EQ(*call("isequal", {nested(3, "cs", Value(1.0)), nested(3, "cs", Value(1.0))}), Value(true));
    // NaN is not equal to itself, so two nests of the same form must still compare unequal.
    EXPECT_EQ(*call("isequal", {nested(3, "cs", Value(std::nan(""))), nested(3, "cs", Value(std::nan("")))}),
              Value(false));
}

}  // namespace
}  // namespace marvex_runtime::testing
