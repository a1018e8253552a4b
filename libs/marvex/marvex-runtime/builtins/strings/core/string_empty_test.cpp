// string.empty by name: shapes whose first extent is 0, 'like', and the identifiers of its rows.
#include <cmath>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Calls string.empty by its registered name and compares whole results or failures, so argument
// parsing, shape rules and error identifiers are tested together. The helper builds the expected
// values with make_string_array directly, which keeps them independent of the builtin. The first
// test runs on host values; the second covers device handles, first without a provider and then
// with a fake one in scope.
Value empty_strings(Shape shape) {
    return Value(make_string_array({}, std::move(shape)).value());
}

TEST(StringEmptyTest, ShapesAndErrors) {
    // This is the general message for arguments that are not sizes at all. Bad numeric scalars
    // have more specific messages but share the same identifier, so the two strings are kept
    // apart.
    const std::string invalid = "string.empty: size inputs must be numeric scalars or size vectors";
    const char* const invalid_id = "Marvex:string.empty:InvalidSize";
    // No argument and an empty matrix must agree, because [] adds no extents to the list.
    expect_call("string.empty()", "string.empty", {}, empty_strings({0, 0}));
    expect_call("string.empty([])", "string.empty", {filled({0, 0}, 0)}, empty_strings({0, 0}));
    expect_call("string.empty(5)", "string.empty", {num(5)}, empty_strings({0, 5}));
    expect_call("string.empty(0, 3)", "string.empty", {num(0), num(3)}, empty_strings({0, 3}));
    // The first extent is discarded even when nonzero: 2 and 3 give 0-by-3, not an error about a
    // nonempty shape.
    expect_call("string.empty(2, 3)", "string.empty", {num(2), num(3)}, empty_strings({0, 3}));
    expect_call("string.empty([2 3 4])", "string.empty", {row({2, 3, 4})}, empty_strings({0, 3, 4}));
    expect_call("string.empty(2, [3 4])", "string.empty", {num(2), row({3, 4})}, empty_strings({0, 3, 4}));
    expect_call("string.empty(int32(1))", "string.empty", {Value(IntValue::i32(1))}, empty_strings({0, 1}));
    expect_call("string.empty('like', zeros(4, 7))", "string.empty", {chars("like"), filled({4, 7}, 0)},
                empty_strings({0, 7}));
    // The next two calls differ only in the kind of text: a string scalar is one element, giving
    // 0-by-1, and a char row of four characters gives 0-by-4.
    expect_call("string.empty('like', \"text\")", "string.empty", {chars("like"), str("text")}, empty_strings({0, 1}));
    expect_call("string.empty('like', 'abcd')", "string.empty", {chars("like"), chars("abcd")}, empty_strings({0, 4}));
    // The explicit 3 decides the column count, and the prototype's 7 columns are ignored.
    expect_call("string.empty(3, 'like', zeros(4, 7))", "string.empty", {num(3), str("like"), filled({4, 7}, 0)},
                empty_strings({0, 3}));
    expect_call("string.empty('LIKE', [1 2 3])", "string.empty", {str("LIKE"), row({1, 2, 3})}, empty_strings({0, 3}));
    // The second 'like' stands where a prototype is expected, so it must be used as a 1-by-4 char
    // array and not reported as a duplicate.
    expect_call("string.empty('like', 'like')", "string.empty", {chars("like"), chars("like")}, empty_strings({0, 4}));
    expect_call("string.empty('like', struct)", "string.empty", {str("like"), a_struct()}, empty_strings({0, 1}));
    // Scalars that are negative, fractional or NaN each have their own message, while the negative
    // entry inside a vector further down yields the general one.
    expect_failure("string.empty(-1)", "string.empty", {num(-1)},
                   "string.empty: matrix dimensions must be non-negative", invalid_id);
    expect_failure("string.empty(2.5)", "string.empty", {num(2.5)}, "string.empty: dimensions must be integers",
                   invalid_id);
    expect_failure("string.empty(NaN)", "string.empty", {num(std::nan(""))}, "string.empty: dimensions must be finite",
                   invalid_id);
    expect_failure("string.empty([2 -1])", "string.empty", {row({2, -1})}, invalid, invalid_id);
    expect_failure("string.empty(true)", "string.empty", {Value(true)}, invalid, invalid_id);
    expect_failure("string.empty(ones(2, 2))", "string.empty", {filled({2, 2}, 1)}, invalid, invalid_id);
    expect_failure("string.empty('abc')", "string.empty", {chars("abc")}, invalid, invalid_id);
    // The bad size comes first, so it is reported although the trailing 'like' also lacks its
    // prototype.
    expect_failure("string.empty(-1, 'like')", "string.empty", {num(-1), str("like")},
                   "string.empty: matrix dimensions must be non-negative", invalid_id);
    expect_failure("string.empty('like')", "string.empty", {str("like")},
                   "string.empty: expected prototype after 'like'", "Marvex:string.empty:LikeMissingPrototype");
    expect_failure("string.empty('like', 1, 'like', 2)", "string.empty", {str("like"), num(1), str("like"), num(2)},
                   "string.empty: multiple 'like' prototypes are not supported", "Marvex:string.empty:LikeDuplicate");
    EXPECT_EQ(builtin_of(call("string.empty", {str("like")})), "string.empty");
}

// Covers device handles both as a size and as a prototype.
TEST(StringEmptyTest, DeviceArgumentsAreGathered) {
    // Without a provider the gather fails before any size is parsed, so the failure carries the
    // gather identifier, while the builtin name is still string.empty.
    const Value unreachable(GpuTensorHandle{{1, 1}, 0, 3});
    auto r = call("string.empty", {unreachable});
    EXPECT_EQ(failure_of(r),
              (Failure{"gather: no acceleration provider registered", "Marvex:gather:ProviderUnavailable"}));
    EXPECT_EQ(builtin_of(r), "string.empty");

    ThreadFakeProvider provider;
    // The device value 3 has to be read back to become the extent, giving 0-by-3.
    const Value three(provider.upload(1, {{3}, {1, 1}, false}, {1, 1}));
    EXPECT_EQ(*call("string.empty", {three}), empty_strings({0, 3}));
    // For the prototype only the 2-by-3 shape matters; its first extent becomes 0 and the zeros in
    // it are not used.
    const Value g(provider.upload(2, {std::vector<double>(6, 0.0), {2, 3}, false}, {2, 3}));
    EXPECT_EQ(*call("string.empty", {str("like"), g}), empty_strings({0, 3}));
    // Constructing the result must leave no entry in the provider's call record, even after both
    // device arguments were used.
    EXPECT_TRUE(provider.calls.empty());
}

}  // namespace
}  // namespace marvex_runtime::testing
