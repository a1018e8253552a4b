// fill by name: fill values, class words, prototypes, errors and the device route.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

Failure fill_error(std::string message) { return {std::move(message), std::nullopt}; }

TEST(FillTest, ValuesClassesAndPrototypes) {
    const Value s = a_struct();
    const Value z = Value::complex(2, 3);
    const Value nan = num(std::numeric_limits<double>::quiet_NaN());
    expect_calls("fill", {
        {"fill()", {}, fill_error("expected at least 1 args, got 0")},
        {"fill(7)", {num(7)}, num(7)},
        {"fill(7, 2)", {num(7), num(2)}, filled({2, 2}, 7)},
        {"fill(7, 1)", {num(7), num(1)}, num(7)},
        {"fill(7, 2, 3, 4)", {num(7), num(2), num(3), num(4)}, filled({2, 3, 4}, 7)},
        {"fill(int16(-3), [1 2])", {Value(IntValue::i16(-3)), row({1, 2})}, filled({1, 2}, -3)},
        {"fill(true, 2)", {Value(true), num(2)}, logical_filled({2, 2}, true)},
        {"fill(true)", {Value(true)}, logical_filled({1, 1}, true)},
        {"fill(2+3i, 2)", {z, num(2)}, complex_filled({2, 2}, {2, 3})},
        {"fill(2+3i)", {z}, z},
        {"fill(complex(2, 0), 2, 'double')", {Value::complex(2, 0), num(2), str("double")}, filled({2, 2}, 2)},
        {"fill(0.5, 3, 'logical')", {num(0.5), num(3), str("logical")}, logical_filled({3, 3}, true)},
        {"fill(NaN, 3, 'logical')", {nan, num(3), str("logical")}, logical_filled({3, 3}, true)},
        {"fill(0, 3, 'LOGICAL')", {num(0), num(3), str("LOGICAL")}, logical_filled({3, 3}, false)},
        {"fill(0+1i, 1, 'logical')", {Value::complex(0, 1), num(1), str("logical")}, logical_filled({1, 1}, true)},
        {"fill(5, 2, 'complex')", {num(5), num(2), str("complex")}, complex_filled({2, 2}, 5)},
        {"fill(true, 1, 'complex')", {Value(true), num(1), str("complex")}, Value::complex(1, 0)},
        {"fill(true, 2, 'double')", {Value(true), num(2), str("double")}, filled({2, 2}, 1)},
        {"fill(\"A\", 2)", {str("A"), num(2)}, filled({2, 2}, 65)},
        {"fill('A', 2)", {chars("A"), num(2)}, filled({2, 2}, 65)},
        {"fill([9], 1, 2)", {row({9}), num(1), num(2)}, filled({1, 2}, 9)},
        {"fill(logical 1x1, 2)", {logical({1, 1}, {0}), num(2)}, logical_filled({2, 2}, false)},
        // Prototypes give size and class.
        {"fill(5, true)", {num(5), Value(true)}, logical_filled({1, 1}, true)},
        {"fill(5, [1 2; 3 4])", {num(5), tensor({2, 2}, {1, 3, 2, 4})}, filled({2, 2}, 5)},
        {"fill(5, 'like', 3+4i)", {num(5), str("like"), Value::complex(3, 4)}, Value::complex(5, 0)},
        {"fill(5, 2, 'like', logical)", {num(5), num(2), str("like"), logical({1, 1}, {0})},
         logical_filled({2, 2}, true)},
        {"fill(5, 'like', int8(1))", {num(5), str("like"), Value(IntValue::i8(1))}, num(5)},
        {"fill(5, 'like', single 2x1)", {num(5), str("like"), filled({2, 1}, 0, NumericDType::F32)},
         filled({2, 1}, 5)},
        {"fill(5, 'like', \"s\")", {num(5), str("like"), str("s")},
         fill_error("fill: character, string, and cell prototypes are not supported yet")},
        {"fill(5, {1, 2})", {num(5), cell_of({1, 2}, {num(1), num(2)})},
         fill_error("fill: character, string, and cell prototypes are not supported yet")},
        {"fill(5, ['ab'; 'cd'])", {num(5), char_block(2, 2, U"abcd")},
         fill_error("fill: character, string, and cell prototypes are not supported yet")},
        {"fill(5, 2, 'like', s)", {num(5), num(2), str("like"), s},
         fill_error("fill: unsupported prototype type " + s.fmt_debug() + " for 'like' output")},
        {"fill(5, 2, s)", {num(5), num(2), s}, fill_error("fill: unsupported prototype " + s.fmt_debug())},
        // Value and option errors.
        {"fill(2+3i, 2, 'double')", {z, num(2), str("double")},
         fill_error("fill: imaginary component must be zero for real outputs")},
        {"fill(\"AB\", 2)", {str("AB"), num(2)},
         fill_error("fill: fill value must be numeric, logical, or complex scalar (got " + str("AB").fmt_debug() + ")")},
        {"fill(s)", {s}, fill_error("fill: fill value must be numeric, logical, or complex scalar (got " +
                                    s.fmt_debug() + ")")},
        {"fill([1 2], 2)", {row({1, 2}), num(2)}, fill_error("fill: fill value must be a scalar")},
        {"fill([], 2)", {filled({0, 0}, 0), num(2)}, fill_error("fill: fill value must be a scalar")},
        {"fill('ab')", {chars("ab")}, fill_error("fill: fill value must be a scalar")},
        {"fill(5, 2, 'single')", {num(5), num(2), str("single")},
         fill_error("fill: single precision output is not implemented yet")},
        {"fill(5, 'like', A, 'single')", {num(5), str("like"), num(1), str("single")},
         fill_error("fill: single precision output is not implemented yet")},
        {"fill(5, 2, 'like', A, 'logical')", {num(5), num(2), str("like"), num(1), str("logical")},
         fill_error("fill: cannot combine 'like' with 'logical'")},
        {"fill(5, 2, 'logical', 'like', A)", {num(5), num(2), str("logical"), str("like"), num(1)},
         fill_error("fill: cannot combine 'like' with class specifiers")},
        {"fill(5, 'like')", {num(5), str("like")}, fill_error("fill: expected prototype after 'like'")},
        {"fill(5, 'like', 1, 'like', 2)", {num(5), str("like"), num(1), str("like"), num(2)},
         fill_error("fill: multiple 'like' specifications are not supported")},
        {"fill(5, 2, 'Foo')", {num(5), num(2), str("Foo")}, fill_error("fill: unrecognised option 'foo'")},
        {"fill(5, -1)", {num(5), num(-1)}, fill_error("fill: matrix dimensions must be non-negative")},
        {"fill(5, 1e6, 1e6)", {num(5), num(1e6), num(1e6)},
         fill_error("fill: array of size [1000000, 1000000] is too large for memory")},
    });
    // fill's errors carry no builtin name.
    EXPECT_EQ(builtin_of(call("fill", {num(5), num(-1)})), std::nullopt);
}

TEST(FillTest, DeviceValuesAndPrototypes) {
    ThreadFakeProvider provider;
    const Value g(provider.upload(1, {std::vector<double>(25, 0.0), {5, 5}, false}, {5, 5}));

    auto sized = call("fill", {num(3), num(2), str("like"), g});
    ASSERT_TRUE(sized && sized->is<GpuTensorHandle>());
    EXPECT_EQ(provider.buffers.at(sized->as<GpuTensorHandle>().buffer_id).data, std::vector<double>(4, 3.0));
    ASSERT_TRUE(call("fill", {num(3), str("like"), g})->is<GpuTensorHandle>());
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"fill [2, 2] 3", "fill_like #1 3"}));

    // The hook declines: the host result is uploaded; the upload declines too: the host result.
    provider.calls.clear();
    provider.declined = {"fill"};
    ASSERT_TRUE(call("fill", {num(3), num(2), str("like"), g})->is<GpuTensorHandle>());
    provider.declined = {"fill", "upload"};
    EXPECT_EQ(*call("fill", {num(3), num(2), str("like"), g}), filled({2, 2}, 3));
    EXPECT_EQ(*call("fill", {num(3), num(1), str("like"), g}), num(3));
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"fill [2, 2] 3", "upload [2, 2]", "fill [2, 2] 3",
                                                         "upload [2, 2]", "fill [1, 1] 3", "upload [1, 1]"}));

    // A logical value is made real; a complex one must be real.
    provider.calls.clear();
    provider.declined.clear();
    ASSERT_TRUE(call("fill", {Value(true), str("like"), g}));
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"fill_like #1 1"}));
    EXPECT_EQ(failure_of(call("fill", {Value::complex(1, 1), str("like"), g})),
              fill_error("fill: imaginary component must be zero for real outputs"));

    // A one-element device value is gathered; the result stays on the host.
    const Value one(provider.upload(2, {{4}, {1, 1}, false}, {1, 1}));
    EXPECT_EQ(*call("fill", {one, num(2)}), filled({2, 2}, 4));
}

TEST(FillTest, DevicePrototypeWithoutProviderStaysOnHost) {
    const Value g(GpuTensorHandle{{2, 3}, 0, 9});
    EXPECT_EQ(*call("fill", {num(3), str("like"), g}), filled({2, 3}, 3));
    EXPECT_EQ(*call("fill", {num(3), num(1), str("like"), g}), num(3));
}

}  // namespace
}  // namespace marvex_runtime::testing
