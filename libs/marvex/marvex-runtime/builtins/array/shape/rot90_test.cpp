// rot90 by name: counts and directions, pages, kinds, errors and the device compositions.
#include "marvex/marvex-runtime/builtins/array/shape/shape_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

constexpr ValueRow kTurnsCountsAndKindsValues[] = {
    {"default", "[1 2; 3 4]", "[2 4; 1 3]"},
    {"K 2", "[1 2; 3 4], 2", "[4 3; 2 1]"},
    {"K 3", "[1 2; 3 4], 3", "[3 1; 4 2]"},
    {"K -1", "[1 2; 3 4], -1", "[3 1; 4 2]"},
    {"clockwise", "[1 2; 3 4], 'clockwise'", "[3 1; 4 2]"},
    {"CW", R"([1 2; 3 4], "CW")", "[3 1; 4 2]"},
    {" cw ", "[1 2; 3 4], ' cw '", "[3 1; 4 2]"},
    {"  ACW  ", "[1 2; 3 4], '  ACW  '", "[2 4; 1 3]"},
    {"counterclockwise", "[1 2; 3 4], 'counterclockwise'", "[2 4; 1 3]"},
    {"K 4 keeps the class", "single([1 2; 3 4]), 4", "single([1 2; 3 4])"},
    {"K 0", "single([1 2; 3 4]), 0", "single([1 2; 3 4])"},
    {"K -4", "single([1 2; 3 4]), int32(-4)", "single([1 2; 3 4])"},
    {"K 1 gives double", "single([1 2; 3 4]), 1", "[2 4; 1 3]"},
    {"K 1e300", "[1 2; 3 4], 1e300", "[3 1; 4 2]"},
    {"K true", "[1 2; 3 4], true", "[2 4; 1 3]"},
    {"K [2]", "[1 2; 3 4], [2]", "[4 3; 2 1]"},
    {"K logical", "[1 2; 3 4], [true]", "[2 4; 1 3]"},
    {"pages", "reshape([1 2 3 4 5 6 7 8 9 10 11 12], 2, 3, 2)", "reshape([5 3 1 6 4 2 11 9 7 12 10 8], 3, 2, 2)"},
    {"0x3", "zeros(0, 3)", "zeros(3, 0)"},
    {"[5]", "reshape([1 2 3 4 5], 5)", "[1 2 3 4 5]"},
    {"chars", "'abc'", "['c'; 'b'; 'a']"},
    {"chars K 2", "['ab'; 'cd'], 2", "['dc'; 'ba']"},
    {"chars K 3", "['abc'; 'def'], 3", "['da'; 'eb'; 'fc']"},
    {"empty chars", "reshape('', 0, 3)", "reshape('', 3, 0)"},
    {"string", R"("ab", 1)", R"("ab")"},
    {"Num", "5", "5"},
    {"int", "uint8(5)", "5"},
    {"bool", "true", "1"},
    {"complex", "1+2i", "1+2i"},
    {"1x1 complex tensor", "[1+2i]", "[1+2i]"},
    {"logical", "[true false]", "[false; true]"},
    {"strings", R"(["a" "b"], -1)", R"(["a"; "b"])"},
};

constexpr FailureRow kTurnsCountsAndKindsFailures[] = {
    {"three", "[1 2; 3 4], 1, 2", "rot90: too many input arguments", "Marvex:rot90:TooManyInputs"},
    {"1.5", "[1 2; 3 4], 1.5", "rot90: K must be an integer", "Marvex:rot90:InvalidRotation"},
    {"Inf", "[1 2; 3 4], Inf", "rot90: K must be finite", "Marvex:rot90:InvalidRotation"},
    {"[1 2]", "[1 2; 3 4], [1 2]", "rot90: K must be a scalar integer", "Marvex:rot90:InvalidRotation"},
    {"complex K", "[1 2; 3 4], 1+0i", "rot90: K must be an integer", "Marvex:rot90:InvalidRotation"},
    {"left", "[1 2; 3 4], 'left'", "rot90: unknown rotation direction 'left'", "Marvex:rot90:InvalidRotation"},
    {"empty text", "[1 2; 3 4], ''", "rot90: unknown rotation direction ''", "Marvex:rot90:InvalidRotation"},
    {"string array", R"([1 2; 3 4], ["cw" "cw"])", "rot90: rotation direction must be a scalar string",
     "Marvex:rot90:InvalidRotation"},
    {"char matrix", "[1 2; 3 4], ['a'; 'b']", "rot90: unknown rotation direction string",
     "Marvex:rot90:InvalidRotation"},
    {"cell K", "[1 2; 3 4], {1}", "rot90: rotation count must be numeric or a direction string",
     "Marvex:rot90:InvalidRotation"},
    {"cell, bad text", "{1}, 'x'", "rot90: unknown rotation direction 'x'", "Marvex:rot90:InvalidRotation"},
    {"cell", "{1}", "rot90: cell arrays are not yet supported", "Marvex:rot90:UnsupportedInput"},
    {"struct", "struct('a', 1)", "rot90: unsupported input type", "Marvex:rot90:UnsupportedInput"},
    {"none", "", "expected at least 1 args, got 0"},
};

TEST(Rot90Test, TurnsCountsAndKinds) {
    expect_values("rot90", kTurnsCountsAndKindsValues);
    expect_failures("rot90", kTurnsCountsAndKindsFailures);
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
