// kron by name: block layout, padding of ranks, classes, complex products, errors and devices.
#include "marvex/marvex-runtime/builtins/array/shape/shape_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// The expected values can be checked by hand. In the complex product (1+1i)(2-1i) = 3+1i and
// 1i(2-1i) = 1+2i. The empty case has 2*0 = 0 rows and 3*2 = 6 columns, and the characters enter
// as their codes 97 and 98.
constexpr ValueRow kProductsAndShapesValues[] = {
    {"m, ones", "[1 2; 3 4], [1 1]", "[1 1 2 2; 3 3 4 4]"},
    {"ones, m", "[1 1], [1 2; 3 4]", "[1 2 1 2; 3 4 3 4]"},
    {"scalars", "2, 3", "6"},
    {"complex scalar", "1+2i, 3", "3+6i"},
    {"complex 1x1", "[1+1i], [1+1i]", "0+2i"},
    {"complex product", "[1+1i 0+1i], 2-1i", "[3+1i 1+2i]"},
    {"empty", "ones(2, 3), zeros(0, 2)", "zeros(0, 6)"},
    {"logical and single", "[true false], single([2])", "[2 0]"},
    {"chars", "'ab', [1 2]", "[97 194 98 196]"},
};

// The struct in the three-argument row never gets a type error, since the count is checked first.
// The large rows ask for 10^12 elements, which fits in 64 bits, so it is the allocation check and
// not the overflow check that refuses them.
constexpr FailureRow kProductsAndShapesFailures[] = {
    {"string", R"("a", 1)", R"(kron: unsupported input type String("a"); expected numeric, logical, or complex values)",
     "Marvex:kron:UnsupportedInput"},
    {"cell second", "1, {1}", "kron: unsupported input type $({1}); expected numeric, logical, or complex values",
     "Marvex:kron:UnsupportedInput"},
    {"three", "1, 2, struct('a', 1)", "kron: too many input arguments", "Marvex:kron:TooManyInputs"},
    {"one", "1", "expected 2 args, got 1"},
    {"too large", "repmat(1, 1, 1000000), repmat(1, 1000000, 1)",
     "kron: array of size [1000000, 1000000] is too large for memory", "Marvex:kron:Internal"},
    {"too large, complex", "repmat(1i, 1, 1000000), repmat(1, 1, 1000000)",
     "kron: array of size [1, 1000000000000] is too large for memory", "Marvex:kron:Internal"},
};

TEST(KronTest, ProductsAndShapes) {
    // Squaring 2^33 gives 2^66, which does not fit in 64 bits. The zero first extent lets the
    // operands exist without data and shows that the extent overflow is reported even for an empty
    // result.
    const uint64_t big = uint64_t{1} << 33;
    expect_calls("kron", {
                             {"pages",
                              {counting({2, 2, 2}), filled({2, 2}, 1)},
                              [] {
                                  // B is all ones, so each element of A fills a 2x2 block and
                                  // halving i and j finds its source. For i = 3, j = 2, p = 1 the
                                  // value is 1 + 2 + 4 + 1 = 8.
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
                                  // The 2x3 operand of ones is treated as 2x3x1, so page p of the
                                  // result is six copies of B's element p.
                                  std::vector<double> d;
                                  for (double p : {1, 2, 3})
                                      for (int i = 0; i < 6; ++i) d.push_back(p);
                                  return tensor({2, 3, 3}, d);
                              }()},
                             {"overflow",
                              {filled({0, big}, 0), filled({0, big}, 0)},
                              with_id("kron: requested output exceeds maximum size", "Marvex:kron:Internal")},
                         });
    expect_values("kron", kProductsAndShapesValues);
    expect_failures("kron", kProductsAndShapesFailures);
}

TEST(KronTest, DeviceOperands) {
    ThreadFakeProvider fake;
    const Value a = Value(fake.upload(1, {{1, 2}, {1, 2}}, {1, 2}));
    const Value b = Value(fake.upload(2, {{1, 1}, {2, 1}}, {2, 1}));
    auto both = call("kron", {a, b});
    ASSERT_TRUE(both && both->is<GpuTensorHandle>());
    // [1 2] with a column of two ones gives [1 2; 1 2], listed here column by column.
    EXPECT_EQ(fake.buffers.at(both->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 1, 2, 2}));
    auto mixed = call("kron", {num(3), b});
    ASSERT_TRUE(mixed && mixed->is<GpuTensorHandle>());
    // The log covers both calls so far. In the second one the host scalar is uploaded as a 1x1
    // tensor, used as the left operand and freed straight after the hook, while the caller's
    // buffer #2 is not freed.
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
    // No free appears, because both operands were device handles and nothing was uploaded for the
    // hook. The single upload is the finished 2x2 host result.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"kron #1 #2", "upload [2, 2]"}));
}

}  // namespace
}  // namespace marvex_runtime::testing
