// rot90 by name: counts and directions, pages, kinds, errors and the device compositions.
#include "marvex/marvex-runtime/builtins/array/shape/shape_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

TEST(Rot90Test, TurnsCountsAndKinds) {
    const Value m = tensor({2, 2}, {1, 3, 2, 4});  // rows (1, 2) and (3, 4)
    const Value once = tensor({2, 2}, {2, 1, 4, 3});
    const Value twice = tensor({2, 2}, {4, 2, 3, 1});
    const Value thrice = tensor({2, 2}, {3, 4, 1, 2});
    const Value single = tensor({2, 2}, {1, 3, 2, 4}, NumericDType::F32);
    const Value cell = cell_of({1, 1}, {num(1)});
    const Value s = a_struct();
    expect_calls(
        "rot90",
        {
            {"default", {m}, once},
            {"K 2", {m, num(2)}, twice},
            {"K 3", {m, num(3)}, thrice},
            {"K -1", {m, num(-1)}, thrice},
            {"clockwise", {m, chars("clockwise")}, thrice},
            {"CW", {m, str("CW")}, thrice},
            {" cw ", {m, chars(" cw ")}, thrice},
            {"  ACW  ", {m, chars("  ACW  ")}, once},
            {"counterclockwise", {m, chars("counterclockwise")}, once},
            {"K 4 keeps the class", {single, num(4)}, single},
            {"K 0", {single, num(0)}, single},
            {"K -4", {single, Value(IntValue::i32(-4))}, single},
            {"K 1 gives double", {single, num(1)}, once},
            {"K 1e300", {m, num(1e300)}, thrice},
            {"K true", {m, Value(true)}, once},
            {"K [2]", {m, row({2})}, twice},
            {"K logical", {m, logical({1, 1}, {1})}, once},
            {"pages", {counting({2, 3, 2})}, tensor({3, 2, 2}, {5, 3, 1, 6, 4, 2, 11, 9, 7, 12, 10, 8})},
            {"0x3", {filled({0, 3}, 0)}, filled({3, 0}, 0)},
            {"[5]", {tensor({5}, {1, 2, 3, 4, 5})}, row({1, 2, 3, 4, 5})},
            {"chars", {chars("abc")}, char_block(3, 1, U"cba")},
            {"chars K 2", {char_block(2, 2, U"abcd"), num(2)}, char_block(2, 2, U"dcba")},
            {"chars K 3", {char_block(2, 3, U"abcdef"), num(3)}, char_block(3, 2, U"daebfc")},
            {"empty chars", {char_block(0, 3, U"")}, char_block(3, 0, U"")},
            {"string", {str("ab"), num(1)}, str("ab")},
            {"Num", {num(5)}, num(5)},
            {"int", {Value(IntValue::u8(5))}, num(5)},
            {"bool", {Value(true)}, num(1)},
            {"complex", {Value::complex(1, 2)}, Value::complex(1, 2)},
            {"1x1 complex tensor", {complex_tensor({1, 1}, {{1, 2}})}, complex_tensor({1, 1}, {{1, 2}})},
            {"logical", {logical({1, 2}, {1, 0})}, logical({2, 1}, {0, 1})},
            {"strings", {strings({1, 2}, {"a", "b"}), num(-1)}, strings({2, 1}, {"a", "b"})},
            {"three", {m, num(1), num(2)}, with_id("rot90: too many input arguments", "Marvex:rot90:TooManyInputs")},
            {"1.5", {m, num(1.5)}, with_id("rot90: K must be an integer", "Marvex:rot90:InvalidRotation")},
            {"Inf", {m, num(INFINITY)}, with_id("rot90: K must be finite", "Marvex:rot90:InvalidRotation")},
            {"[1 2]", {m, row({1, 2})}, with_id("rot90: K must be a scalar integer", "Marvex:rot90:InvalidRotation")},
            {"complex K",
             {m, Value::complex(1, 0)},
             with_id("rot90: K must be an integer", "Marvex:rot90:InvalidRotation")},
            {"left",
             {m, chars("left")},
             with_id("rot90: unknown rotation direction 'left'", "Marvex:rot90:InvalidRotation")},
            {"empty text",
             {m, chars("")},
             with_id("rot90: unknown rotation direction ''", "Marvex:rot90:InvalidRotation")},
            {"string array",
             {m, strings({1, 2}, {"cw", "cw"})},
             with_id("rot90: rotation direction must be a scalar string", "Marvex:rot90:InvalidRotation")},
            {"char matrix",
             {m, char_block(2, 1, U"ab")},
             with_id("rot90: unknown rotation direction string", "Marvex:rot90:InvalidRotation")},
            {"cell K",
             {m, cell},
             with_id("rot90: rotation count must be numeric or a direction string", "Marvex:rot90:InvalidRotation")},
            {"cell, bad text",
             {cell, chars("x")},
             with_id("rot90: unknown rotation direction 'x'", "Marvex:rot90:InvalidRotation")},
            {"cell", {cell}, with_id("rot90: cell arrays are not yet supported", "Marvex:rot90:UnsupportedInput")},
            {"struct", {s}, with_id("rot90: unsupported input type", "Marvex:rot90:UnsupportedInput")},
            {"none", {}, plain("expected at least 1 args, got 0")},
        });
}

TEST(Rot90Test, LargeTurnsMatchTheElementRule) {
    // Tiles of 64: a 130-by-70 page checks the partial edge tiles against (r, c) -> (C-1-c, r).
    const uint64_t R = 130, C = 70;
    const Value a = counting({R, C});
    const Tensor once = call("rot90", {a})->as<Tensor>();
    const Tensor thrice = call("rot90", {a, num(3)})->as<Tensor>();
    ASSERT_EQ(once.shape, (Shape{C, R}));
    bool ok = true;
    for (uint64_t r = 0; r < R; ++r) {
        for (uint64_t c = 0; c < C; ++c) {
            const double x = static_cast<double>(r + c * R + 1);
            ok &= once.data[(C - 1 - c) + r * C] == x;
            ok &= thrice.data[c + (R - 1 - r) * C] == x;
        }
    }
    EXPECT_TRUE(ok);
}

TEST(Rot90Test, DeviceCompositions) {
    ThreadFakeProvider fake;
    const Value a = Value(fake.upload(1, {{1, 3, 2, 4}, {2, 2}}, {2, 2}));
    EXPECT_EQ(*call("rot90", {a, num(4)}), a);
    auto once = call("rot90", {a});
    ASSERT_TRUE(once && once->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(once->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{2, 1, 4, 3}));
    auto twice = call("rot90", {a, num(2)});
    ASSERT_TRUE(twice && twice->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(twice->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{4, 2, 3, 1}));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"permute #1 1,0", "flip #1000 0", "free #1000", "flip #1 0,1"}));
    fake.calls.clear();
    fake.fail_on["flip"] = 0;
    auto fallback = call("rot90", {a, num(3)});
    ASSERT_TRUE(fallback && fallback->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(fallback->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{3, 4, 1, 2}));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"permute #1 1,0", "flip #1003 1", "free #1003", "upload [2, 2]"}));
    // A one-entry shape list skips the hooks.
    fake.calls.clear();
    const Value v = Value(fake.upload(2, {{1, 2, 3}, {3}}, {3}));
    auto turned = call("rot90", {v});
    ASSERT_TRUE(turned && turned->is<GpuTensorHandle>());
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"upload [1, 3]"}));
}

}  // namespace
}  // namespace marvex_runtime::testing
