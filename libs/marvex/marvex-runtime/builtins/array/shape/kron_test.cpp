// kron by name: block layout, padding of ranks, classes, complex products, errors and devices.
#include "marvex/marvex-runtime/builtins/array/shape/shape_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

TEST(KronTest, ProductsAndShapes) {
    const Value m = tensor({2, 2}, {1, 3, 2, 4});
    const Value ones = row({1, 1});
    const Value s = a_struct();
    const Value cell = cell_of({1, 1}, {num(1)});
    const uint64_t big = uint64_t{1} << 33;
    expect_calls(
        "kron",
        {
            {"m, ones", {m, ones}, tensor({2, 4}, {1, 3, 1, 3, 2, 4, 2, 4})},
            {"ones, m", {ones, m}, tensor({2, 4}, {1, 3, 2, 4, 1, 3, 2, 4})},
            {"scalars", {num(2), num(3)}, num(6)},
            {"complex scalar", {Value::complex(1, 2), num(3)}, Value::complex(3, 6)},
            {"complex 1x1", {complex_tensor({1, 1}, {{1, 1}}), complex_tensor({1, 1}, {{1, 1}})}, Value::complex(0, 2)},
            {"complex product",
             {complex_tensor({1, 2}, {{1, 1}, {0, 1}}), Value::complex(2, -1)},
             complex_tensor({1, 2}, {{3, 1}, {1, 2}})},
            {"pages",
             {counting({2, 2, 2}), filled({2, 2}, 1)},
             [] {
                 std::vector<double> d(32);
                 for (uint64_t p = 0; p < 2; ++p)
                     for (uint64_t j = 0; j < 4; ++j)
                         for (uint64_t i = 0; i < 4; ++i)
                             d[i + 4 * j + 16 * p] = double(i / 2 + 2 * (j / 2) + 4 * p + 1);
                 return tensor({4, 4, 2}, d);
             }()},
            {"padded rank",
             {filled({2, 3}, 1), tensor({1, 1, 3}, {1, 2, 3})},
             [] {
                 std::vector<double> d;
                 for (double p : {1, 2, 3})
                     for (int i = 0; i < 6; ++i) d.push_back(p);
                 return tensor({2, 3, 3}, d);
             }()},
            {"empty", {filled({2, 3}, 1), filled({0, 2}, 0)}, filled({0, 6}, 0)},
            {"logical and single", {logical({1, 2}, {1, 0}), tensor({1, 1}, {2}, NumericDType::F32)}, row({2, 0})},
            {"chars", {chars("ab"), row({1, 2})}, row({97, 194, 98, 196})},
            {"overflow",
             {filled({0, big}, 0), filled({0, big}, 0)},
             with_id("kron: requested output exceeds maximum size", "Marvex:kron:Internal")},
            {"string",
             {str("a"), num(1)},
             with_id("kron: unsupported input type String(\"a\"); expected numeric, logical, or complex values",
                     "Marvex:kron:UnsupportedInput")},
            {"cell second",
             {num(1), cell},
             with_id(
                 "kron: unsupported input type " + cell.fmt_debug() + "; expected numeric, logical, or complex values",
                 "Marvex:kron:UnsupportedInput")},
            {"three", {num(1), num(2), s}, with_id("kron: too many input arguments", "Marvex:kron:TooManyInputs")},
            {"one", {num(1)}, plain("expected 2 args, got 1")},
        });
}

TEST(KronTest, DeviceOperands) {
    ThreadFakeProvider fake;
    const Value a = Value(fake.upload(1, {{1, 2}, {1, 2}}, {1, 2}));
    const Value b = Value(fake.upload(2, {{1, 1}, {2, 1}}, {2, 1}));
    auto both = call("kron", {a, b});
    ASSERT_TRUE(both && both->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(both->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 1, 2, 2}));
    auto mixed = call("kron", {num(3), b});
    ASSERT_TRUE(mixed && mixed->is<GpuTensorHandle>());
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"kron #1 #2", "upload [1, 1]", "kron #1001 #2", "free #1001"}));
    // A complex host operand is not uploaded: the device one comes down and the result stays here.
    fake.calls.clear();
    EXPECT_EQ(*call("kron", {a, Value::complex(0, 1)}), complex_tensor({1, 2}, {{0, 1}, {0, 2}}));
    // A failing hook: computed on the host and uploaded again.
    fake.calls.clear();
    fake.fail_on["kron"] = 0;
    auto fallback = call("kron", {a, b});
    ASSERT_TRUE(fallback && fallback->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(fallback->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 1, 2, 2}));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"kron #1 #2", "upload [2, 2]"}));
}

}  // namespace
}  // namespace marvex_runtime::testing
