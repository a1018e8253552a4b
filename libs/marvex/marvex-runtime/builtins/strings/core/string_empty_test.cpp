// string.empty by name: shapes whose first extent is 0, 'like', and the identifiers of its rows.
#include <cmath>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

Value empty_strings(Shape shape) {
    return Value(make_string_array({}, std::move(shape)).value());
}

TEST(StringEmptyTest, ShapesAndErrors) {
    const std::string invalid = "string.empty: size inputs must be numeric scalars or size vectors";
    const std::string invalid_id = "Marvex:string.empty:InvalidSize";
    expect_calls(
        "string.empty",
        {
            {"string.empty()", {}, empty_strings({0, 0})},
            {"string.empty([])", {filled({0, 0}, 0)}, empty_strings({0, 0})},
            {"string.empty(5)", {num(5)}, empty_strings({0, 5})},
            {"string.empty(0, 3)", {num(0), num(3)}, empty_strings({0, 3})},
            {"string.empty(2, 3)", {num(2), num(3)}, empty_strings({0, 3})},
            {"string.empty([2 3 4])", {row({2, 3, 4})}, empty_strings({0, 3, 4})},
            {"string.empty(2, [3 4])", {num(2), row({3, 4})}, empty_strings({0, 3, 4})},
            {"string.empty(int32(1))", {Value(IntValue::i32(1))}, empty_strings({0, 1})},
            {"string.empty('like', zeros(4, 7))", {chars("like"), filled({4, 7}, 0)}, empty_strings({0, 7})},
            {"string.empty('like', \"text\")", {chars("like"), str("text")}, empty_strings({0, 1})},
            {"string.empty('like', 'abcd')", {chars("like"), chars("abcd")}, empty_strings({0, 4})},
            {"string.empty(3, 'like', zeros(4, 7))", {num(3), str("like"), filled({4, 7}, 0)}, empty_strings({0, 3})},
            {"string.empty('LIKE', [1 2 3])", {str("LIKE"), row({1, 2, 3})}, empty_strings({0, 3})},
            {"string.empty('like', 'like')", {chars("like"), chars("like")}, empty_strings({0, 4})},
            {"string.empty('like', struct)", {str("like"), a_struct()}, empty_strings({0, 1})},
            {"string.empty(-1)",
             {num(-1)},
             Failure{"string.empty: matrix dimensions must be non-negative", invalid_id}},
            {"string.empty(2.5)", {num(2.5)}, Failure{"string.empty: dimensions must be integers", invalid_id}},
            {"string.empty(NaN)", {num(std::nan(""))}, Failure{"string.empty: dimensions must be finite", invalid_id}},
            {"string.empty([2 -1])", {row({2, -1})}, Failure{invalid, invalid_id}},
            {"string.empty(true)", {Value(true)}, Failure{invalid, invalid_id}},
            {"string.empty(ones(2, 2))", {filled({2, 2}, 1)}, Failure{invalid, invalid_id}},
            {"string.empty('abc')", {chars("abc")}, Failure{invalid, invalid_id}},
            {"string.empty(-1, 'like')",
             {num(-1), str("like")},
             Failure{"string.empty: matrix dimensions must be non-negative", invalid_id}},
            {"string.empty('like')",
             {str("like")},
             Failure{"string.empty: expected prototype after 'like'", "Marvex:string.empty:LikeMissingPrototype"}},
            {"string.empty('like', 1, 'like', 2)",
             {str("like"), num(1), str("like"), num(2)},
             Failure{"string.empty: multiple 'like' prototypes are not supported",
                     "Marvex:string.empty:LikeDuplicate"}},
        });
    EXPECT_EQ(builtin_of(call("string.empty", {str("like")})), "string.empty");
}

TEST(StringEmptyTest, DeviceArgumentsAreGathered) {
    const Value unreachable(GpuTensorHandle{{1, 1}, 0, 3});
    auto r = call("string.empty", {unreachable});
    EXPECT_EQ(failure_of(r),
              (Failure{"gather: no acceleration provider registered", "Marvex:gather:ProviderUnavailable"}));
    EXPECT_EQ(builtin_of(r), "string.empty");

    ThreadFakeProvider provider;
    const Value three(provider.upload(1, {{3}, {1, 1}, false}, {1, 1}));
    EXPECT_EQ(*call("string.empty", {three}), empty_strings({0, 3}));
    const Value g(provider.upload(2, {std::vector<double>(6, 0.0), {2, 3}, false}, {2, 3}));
    EXPECT_EQ(*call("string.empty", {str("like"), g}), empty_strings({0, 3}));
    EXPECT_TRUE(provider.calls.empty());
}

}  // namespace
}  // namespace marvex_runtime::testing
