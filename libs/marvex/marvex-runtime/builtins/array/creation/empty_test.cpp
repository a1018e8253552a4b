// empty by name: sizes with a zero dimension, the class word in last place, 'like', delegation.
#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

Failure empty_error(std::string message) { return {std::move(message), std::nullopt}; }

Value empty_cell(Shape shape) { return Value(make_cell_array({}, std::move(shape)).value()); }

TEST(EmptyTest, ShapesAndClasses) {
    const Value s = a_struct();
    const std::string non_empty = "empty: at least one dimension must be zero to construct an empty array";
    const std::string invalid = "empty: size inputs must be numeric scalars or size vectors";
    expect_calls("empty", {
        {"empty()", {}, filled({0, 0}, 0)},
        {"empty('char')", {chars("char")}, char_block(0, 0, U"")},
        {"empty('cell')", {str("cell")}, empty_cell({0, 0})},
        {"empty('struct')", {str("struct")}, empty_cell({0, 0})},
        {"empty(0)", {num(0)}, filled({0, 0}, 0)},
        {"empty(0, 3)", {num(0), num(3)}, filled({0, 3}, 0)},
        {"empty([0 3])", {row({0, 3})}, filled({0, 3}, 0)},
        {"empty(2, 0, 4)", {num(2), num(0), num(4)}, filled({2, 0, 4}, 0)},
        {"empty([])", {filled({0, 0}, 0)}, filled({0, 0}, 0)},
        {"empty(0, 3, 'LOGICAL')", {num(0), num(3), str("LOGICAL")}, logical_filled({0, 3}, false)},
        {"empty(0, 3, 'single')", {num(0), num(3), str("single")}, filled({0, 3}, 0, NumericDType::F32)},
        {"empty(0, 3, 'char')", {num(0), num(3), chars("char")}, char_block(0, 3, U"")},
        {"empty(2, 0, 'cell')", {num(2), num(0), str("cell")}, empty_cell({2, 0})},
        {"empty(0, 3, 'double')", {num(0), num(3), str("double")}, filled({0, 3}, 0)},
        {"empty('like', zeros(0, 5))", {str("like"), filled({0, 5}, 0)}, filled({0, 5}, 0)},
        {"empty('like', logical 0x5)", {str("like"), logical_filled({0, 5}, false)}, filled({0, 5}, 0)},
        {"empty(0, 2, 'like', zeros(3, 3))", {num(0), num(2), str("like"), filled({3, 3}, 0)}, filled({0, 2}, 0)},
        {"empty(0, 3, 'gpuArray') without a provider", {num(0), num(3), str("gpuArray")}, filled({0, 3}, 0)},
        // Errors.
        {"empty(3)", {num(3)}, empty_error(non_empty)},
        {"empty(2, 3)", {num(2), num(3)}, empty_error(non_empty)},
        {"empty('like', ones(2))", {str("like"), filled({2, 2}, 1)}, empty_error(non_empty)},
        {"empty(0, 3, 1, 'char')", {num(0), num(3), num(1), str("char")},
         empty_error("empty: character arrays must be 2-D (use char.empty(m, n))")},
        {"empty('double', 0)", {str("double"), num(0)}, empty_error(invalid)},
        {"empty(0, 'uint8')", {num(0), str("uint8")}, empty_error(invalid)},
        {"empty(ones(2))", {filled({2, 2}, 1)}, empty_error(invalid)},
        {"empty(logical 0x1)", {logical_filled({0, 1}, false)}, empty_error(invalid)},
        {"empty(-1)", {num(-1)}, empty_error("empty: matrix dimensions must be non-negative")},
        {"empty('like')", {str("like")}, empty_error("empty: expected prototype after 'like'")},
        {"empty('like', a, 'like', b)", {str("like"), num(0), str("like"), num(0)},
         empty_error("empty: multiple 'like' prototypes are not supported")},
        {"empty('like', s)", {str("like"), s}, empty_error("empty: unsupported prototype " + s.fmt_debug())},
    });
    EXPECT_EQ(builtin_of(call("empty", {num(3)})), "empty");
}

TEST(EmptyTest, DelegatesStringAndGpuArray) {
    EXPECT_EQ(*call("empty", {num(0), num(3), str("string")}), *call("string.empty", {num(0), num(3)}));
    EXPECT_EQ(failure_of(call("empty", {num(-1), str("STRING")})),
              (Failure{"string.empty: matrix dimensions must be non-negative", "Marvex:string.empty:InvalidSize"}));

    ThreadFakeProvider provider;
    auto device = call("empty", {num(0), num(3), str("gpuArray")});
    ASSERT_TRUE(device && device->is<GpuTensorHandle>());
    EXPECT_EQ(device->as<GpuTensorHandle>().shape, (Shape{0, 3}));
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"zeros [0, 3]"}));
}

}  // namespace
}  // namespace marvex_runtime::testing
