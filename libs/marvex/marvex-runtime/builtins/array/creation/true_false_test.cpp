// true and false by name: sizes, the accepted "logical" word, prototypes that give only a size.
#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

Failure error_of(std::string message) { return {std::move(message), std::nullopt}; }

TEST(TrueFalseTest, SizesWordsAndPrototypes) {
    const Value a32 = filled({3, 2}, 0);
    const Value s = a_struct();
    expect_calls("true", {
        {"true()", {}, Value(true)},
        {"true(1)", {num(1)}, Value(true)},
        {"true(1, 1, 1)", {num(1), num(1), num(1)}, Value(true)},
        {"true(0)", {num(0)}, logical_filled({0, 0}, true)},
        {"true(2, 0)", {num(2), num(0)}, logical_filled({2, 0}, true)},
        {"true([2 3], 2)", {row({2, 3}), num(2)}, logical_filled({2, 3, 2}, true)},
        {"true(2, 'logical')", {num(2), chars("logical")}, logical_filled({2, 2}, true)},
        {"true(2, 'LOGICAL')", {num(2), str("LOGICAL")}, logical_filled({2, 2}, true)},
        {"true(2, 'like', 3+4i)", {num(2), str("like"), Value::complex(3, 4)}, logical_filled({2, 2}, true)},
        {"true('like', A)", {str("like"), a32}, logical_filled({3, 2}, true)},
        {"true('like', A, 'logical')", {str("like"), a32, str("logical")}, logical_filled({3, 2}, true)},
        {"true(A)", {filled({2, 3}, 0)}, logical_filled({2, 3}, true)},
        {"true(logical([1 0]))", {logical({1, 2}, {1, 0})}, logical_filled({1, 2}, true)},
        {"true(2, 'like', s)", {num(2), str("like"), s}, logical_filled({2, 2}, true)},
        {"true(2, 'double')", {num(2), str("double")}, error_of("true: unrecognised option 'double'")},
        {"true('like')", {str("like")}, error_of("true: expected prototype after 'like'")},
        {"true('like', A, 'like', A)", {str("like"), a32, str("like"), a32},
         error_of("true: multiple 'like' specifications are not supported")},
        {"true('like', s)", {str("like"), s}, error_of("unsupported prototype " + s.fmt_debug())},
        {"true(\"abc\")", {str("abc")}, error_of("true: unrecognised option 'abc'")},
        {"true(2.5)", {num(2.5)}, error_of("true: dimensions must be integers")},
        {"true(1e6, 1e7)", {num(1e6), num(1e7)},
         error_of("true: array of size [1000000, 10000000] is too large for memory")},
    });
    expect_calls("false", {
        {"false()", {}, Value(false)},
        {"false(2)", {num(2)}, logical_filled({2, 2}, false)},
        {"false([2 -1])", {row({2, -1})}, logical_filled({1, 2}, false)},
        {"false(-1)", {num(-1)}, error_of("false: matrix dimensions must be non-negative")},
        {"false(2, 'single')", {num(2), str("single")}, error_of("false: unrecognised option 'single'")},
        {"false('like')", {str("like")}, error_of("false: expected prototype after 'like'")},
        {"false('like', 1, 'like', 1)", {str("like"), num(1), str("like"), num(1)},
         error_of("false: multiple 'like' specifications are not supported")},
    });
    EXPECT_EQ(builtin_of(call("true", {str("like"), s})), "true");
    EXPECT_EQ(builtin_of(call("false", {num(-1)})), "false");
}

TEST(TrueFalseTest, DeviceArgumentsGiveHostResults) {
    ThreadFakeProvider provider;
    const Value g(provider.upload(1, {std::vector<double>(16, 1.0), {4, 4}, false}, {4, 4}));
    EXPECT_EQ(*call("true", {g}), logical_filled({4, 4}, true));
    EXPECT_EQ(*call("false", {str("like"), g}), logical_filled({4, 4}, false));
    const Value three(provider.upload(2, {{3}, {1, 1}, false}, {1, 1}));
    EXPECT_EQ(*call("true", {three}), logical_filled({3, 3}, true));
    EXPECT_TRUE(provider.calls.empty());
}

}  // namespace
}  // namespace marvex_runtime::testing
