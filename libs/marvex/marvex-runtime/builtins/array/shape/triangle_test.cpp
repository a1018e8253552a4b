// tril and triu by name: kept triangles and offsets, pages, kinds, offsets of every form, errors
// and the device route.
#include "marvex/marvex-runtime/builtins/array/shape/shape_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// 1..9 in a 3-by-3 matrix with the positions outside `keep` zeroed.
Value kept(std::vector<int> keep) {
    std::vector<double> data(9, 0.0);
    for (int p : keep) data[p] = p + 1;
    return tensor({3, 3}, std::move(data));
}

TEST(TriangleTest, KeptTrianglesAndKinds) {
    const Value m = counting({3, 3});
    const double nan = std::nan("");
    const Value s = a_struct();
    expect_calls(
        "tril",
        {
            {"k 0", {m}, kept({0, 1, 2, 4, 5, 8})},
            {"k 1", {m, num(1)}, kept({0, 1, 2, 3, 4, 5, 7, 8})},
            {"k -1", {m, num(-1)}, kept({1, 2, 5})},
            {"k 1e18", {m, num(1e18)}, m},
            {"k -1e18", {m, num(-1e18)}, kept({})},
            {"int64 max", {m, Value(IntValue::i64(INT64_MAX))}, m},
            {"int64 min", {m, Value(IntValue::i64(INT64_MIN))}, kept({})},
            {"pages", {counting({2, 2, 2})}, tensor({2, 2, 2}, {1, 2, 0, 4, 5, 6, 0, 8})},
            {"row", {row({1, 2, 3})}, row({1, 0, 0})},
            {"[n] shape", {tensor({3}, {1, 2, 3})}, tensor({3}, {1, 2, 3})},
            {"0x3", {filled({0, 3}, 0)}, filled({0, 3}, 0)},
            {"2x2x0", {filled({2, 2, 0}, 0)}, filled({2, 2, 0}, 0)},
            {"5", {num(5)}, num(5)},
            {"5, -1", {num(5), num(-1)}, num(0)},
            {"int8 7, -1", {Value(IntValue::i8(7)), num(-1)}, num(0)},
            {"logical kept", {logical({1, 1}, {1})}, logical({1, 1}, {1})},
            {"logical 2x2", {logical({2, 2}, {1, 1, 1, 1})}, logical({2, 2}, {1, 1, 0, 1})},
            {"complex scalar cleared", {Value::complex(1, 2), num(-1)}, Value::complex(0, 0)},
            {"complex 1x1", {complex_tensor({1, 1}, {{1, 2}})}, complex_tensor({1, 1}, {{1, 2}})},
            {"Inf cleared",
             {tensor({2, 2}, {INFINITY, INFINITY, INFINITY, INFINITY})},
             tensor({2, 2}, {INFINITY, INFINITY, 0, INFINITY})},
            {"chars", {char_block(2, 3, U"abcdef")}, tensor({2, 3}, {97, 100, 0, 101, 0, 0})},
            {"empty chars", {char_block(0, 0, U"")}, filled({0, 0}, 0)},
            {"k 2.0", {m, num(2.0)}, m},
            {"k int32 2", {m, Value(IntValue::i32(2))}, m},
            {"k true", {m, Value(true)}, kept({0, 1, 2, 3, 4, 5, 7, 8})},
            {"k [2]", {m, row({2})}, m},
            {"k 1e-17", {m, num(1e-17)}, kept({0, 1, 2, 4, 5, 8})},
            {"k 2.5", {m, num(2.5)}, with_id("tril: diagonal offset must be an integer", "Marvex:tril:InvalidOffset")},
            {"k NaN", {m, num(nan)}, with_id("tril: diagonal offset must be finite", "Marvex:tril:InvalidOffset")},
            {"k Inf", {m, num(INFINITY)}, with_id("tril: diagonal offset must be finite", "Marvex:tril:InvalidOffset")},
            {"k [1 2]",
             {m, row({1, 2})},
             with_id("tril: diagonal offset must be a scalar numeric value, got " + row({1, 2}).fmt_debug(),
                     "Marvex:tril:InvalidOffset")},
            {"k logical",
             {m, logical({1, 1}, {1})},
             with_id("tril: diagonal offset must be a scalar numeric value, got " + logical({1, 1}, {1}).fmt_debug(),
                     "Marvex:tril:InvalidOffset")},
            {"k 'a'",
             {m, chars("a")},
             with_id("tril: diagonal offset must be a scalar numeric value, got " + chars("a").fmt_debug(),
                     "Marvex:tril:InvalidOffset")},
            {"three", {s, num(1), num(2)}, with_id("tril: too many input arguments", "Marvex:tril:TooManyInputs")},
            {"cell with bad k",
             {cell_of({1, 1}, {num(1)}), num(2.5)},
             with_id("tril: diagonal offset must be an integer", "Marvex:tril:InvalidOffset")},
            {"cell",
             {cell_of({1, 1}, {num(1)})},
             with_id("tril: cell arrays are not supported", "Marvex:tril:UnsupportedInput")},
            {"string", {str("a")}, with_id("tril: string arrays are not supported", "Marvex:tril:UnsupportedInput")},
            {"struct", {s}, with_id("tril: unsupported input type", "Marvex:tril:UnsupportedInput")},
            {"none", {}, plain("expected at least 1 args, got 0")},
        });
    expect_calls(
        "triu",
        {
            {"k 0", {m}, kept({0, 3, 4, 6, 7, 8})},
            {"k -1", {m, num(-1)}, kept({0, 1, 3, 4, 5, 6, 7, 8})},
            {"k -1e18", {m, num(-1e18)}, m},
            {"k 1e18", {m, num(1e18)}, kept({})},
            {"column", {column({1, 2, 3})}, column({1, 0, 0})},
            {"true", {Value(true)}, num(1)},
            {"k 1.5", {m, num(1.5)}, with_id("triu: diagonal offset must be an integer", "Marvex:triu:InvalidOffset")},
        });
    // The class of a real tensor stays.
    EXPECT_EQ(call("tril", {tensor({2, 2}, {1, 2, 3, 4}, NumericDType::F32)})->as<Tensor>().dtype, NumericDType::F32);
}

TEST(TriangleTest, DeviceRoute) {
    const GpuTensorHandle orphan{{2, 2}, 0, 3};
    EXPECT_EQ(failure_of(call("tril", {Value(orphan)})).message, "gather: no acceleration provider registered");
    ThreadFakeProvider fake;
    const Value a = Value(fake.upload(1, {{1, 2, 3, 4}, {2, 2}}, {2, 2}));
    auto hooked = call("triu", {a, num(0)});
    ASSERT_TRUE(hooked && hooked->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(hooked->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 0, 3, 4}));
    fake.fail_on["tril"] = 0;
    auto fallback = call("tril", {a, Value(fake.upload(2, {{-1}, {1, 1}}, {1, 1}))});
    ASSERT_TRUE(fallback && fallback->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(fallback->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{0, 2, 0, 0}));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"triu #1 0", "tril #1 -1", "upload [2, 2]"}));
    fake.fail_on["upload"] = 0;
    EXPECT_EQ(failure_of(call("tril", {a})),
              with_id("tril: failed to upload fallback result: upload failed", "Marvex:tril:Internal"));
}

}  // namespace
}  // namespace marvex_runtime::testing
