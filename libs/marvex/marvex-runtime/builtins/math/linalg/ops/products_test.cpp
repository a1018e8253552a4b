// mtimes and mpower by name: kinds, shapes, errors, the fixed summation order and device operands.
#include <bit>
#include <cmath>
#include <random>

#include "marvex/marvex-runtime/builtins/common/linalg/products.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Each row holds a name, the argument list as source text and the expected value. Several rows
// differ only in operand kinds, because the host path picks its kernel by kind and each pairing is
// a branch of its own.
constexpr ValueRow kMtimesValues[] = {
    {"numbers", "2, 3", "6"},
    {"integer and number", "int32(2), 3", "6"},
    {"integers", "int8(2), uint64(3)", "6"},
    {"true times matrix", "true, [1 2; 3 4]", "[1 2; 3 4]"},
    {"false times number", "false, 5", "0"},
    {"logical array", "[true false], [2; 3]", "2"},
    {"number times complex", "2, 1+2i", "2+4i"},
    {"complex times number", "1+2i, 2", "2+4i"},
    {"complex scalars", "1+2i, 3+4i", "-5+10i"},
    {"row times column", "[1 2 3], [4; 5; 6]", "32"},
    {"column times row", "[1; 2], [3 4]", "[3 4; 6 8]"},
    {"one-element complex stays complex", "[1+1i 1], [1-1i; 0]", "2+0i"},
    {"complex by real", "[1+1i 2 3; 4 5 6i], [1 0; 0 1; 1 1]", "[4+1i 5; 4+6i 5+6i]"},
    {"real by complex", "[1 2], [1i; 1]", "2+1i"},
    {"complex scalar by real matrix", "1i, [1 2]", "[1i 2i]"},
    {"complex scalar by complex matrix", "2i, [1i 1]", "[-2 2i]"},
    {"number by complex matrix", "2, [1i 1]", "[2i 2]"},
    {"one-element tensor scales", "[2], 3", "6"},
    {"tensor by integer", "[1 2], int16(3)", "[3 6]"},
    {"empty inner", "zeros(3, 0), zeros(0, 2)", "zeros(3, 2)"},
    {"empty outer", "zeros(0, 3), ones(3, 2)", "zeros(0, 2)"},
};

// The columns are name, arguments, message and identifier. The argument-count rows leave the
// identifier out, as that error does not come from the mtimes table.
constexpr FailureRow kMtimesFailures[] = {
    {"integer by complex", "int8(2), 1+2i", "mtimes: unsupported operand types", "Marvex:mtimes:InvalidInput"},
    {"complex by integer", "1i, int8(2)", "mtimes: unsupported operand types", "Marvex:mtimes:InvalidInput"},
    {"integer by complex matrix", "int8(2), [1i 2]", "mtimes: unsupported operand types", "Marvex:mtimes:InvalidInput"},
    {"text", "'ab', 2", "mtimes: unsupported operand types", "Marvex:mtimes:InvalidInput"},
    {"string", R"("ab", 2)", "mtimes: unsupported operand types", "Marvex:mtimes:InvalidInput"},
    {"cell", "{1}, 2", "mtimes: unsupported operand types", "Marvex:mtimes:InvalidInput"},
    {"inner mismatch", "[5], ones(3, 3)", "Inner matrix dimensions must agree: 1x1 * 3x3", "Marvex:mtimes:InvalidInput"},
    {"complex mismatch", "[1i 2], [1i 2]", "Inner matrix dimensions must agree: 1x2 * 1x2", "Marvex:mtimes:InvalidInput"},
    {"one argument", "1", "expected 2 args, got 1"},
    {"three arguments", "1, 2, 3", "expected 2 args, got 3"},
};

TEST(MtimesTest, KindsShapesAndErrors) {
    expect_values("mtimes", kMtimesValues);
    expect_failures("mtimes", kMtimesFailures);
}

// The same seed repeats the same matrix within a build, so a failing size can be run again.
Value random_matrix(uint64_t rows, uint64_t cols, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::vector<double> data(rows * cols);
    for (double& x : data) {
        x = u(rng);
        // About one element in nine becomes +Inf or NaN. These spread through the sums they enter,
        // so a kernel that skips terms with a zero or tiny factor would give a different result.
        if (rng() % 9 == 0) x = (rng() % 2 ? HUGE_VAL : std::nan(""));
    }
    return Value(make_tensor(std::move(data), {rows, cols}).value());
}

// Compares bit patterns, so a difference in the last digit or between 0 and -0 counts. Two NaNs
// match whatever their sign and payload, since those depend on how the operation was carried out.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!(std::isnan(a[i]) && std::isnan(b[i])) && std::bit_cast<uint64_t>(a[i]) != std::bit_cast<uint64_t>(b[i]))
            return false;
    }
    return true;
}

TEST(MtimesTest, ProductsEqualThePlainLoop) {
    // Each triple is rows of A, inner size, columns of B. An inner size of 1, a single row and a
    // single column cover the edges; the other sizes exercise longer sums and larger blocks.
    const uint64_t sizes[][3] = {{7, 1, 9}, {31, 40, 17}, {90, 300, 70}, {1, 500, 33}, {120, 12, 1}};
    unsigned seed = 3;
    for (const auto& s : sizes) {
        const Value a = random_matrix(s[0], s[1], seed++), b = random_matrix(s[1], s[2], seed++);
        auto r = call("mtimes", {a, b});
        ASSERT_TRUE(r && r->is<Tensor>());
        // The reference fixes the order of summation. Floating-point addition is not associative,
        // so a kernel that regroups terms would fail here even if its result were as accurate.
        const auto want = builtins::common::linalg::reference_product_real(a.as<Tensor>().data.data(), b.as<Tensor>().data.data(),
                                                                 s[0], s[1], s[2]);
        EXPECT_TRUE(same_bits(r->as<Tensor>().data.vec(), want)) << s[0] << "x" << s[1] << "x" << s[2];
    }
}

TEST(MtimesTest, DeviceOperands) {
    ThreadFakeProvider fake;
    // Device data is column-major: {1, 2, 3, 4} as 2x2 is [1 3; 2 4].
    const Value g = Value(fake.upload(1, {{1, 2, 3, 4}, {2, 2}}, {2, 2}));
    const Value one = Value(fake.upload(2, {{3}, {1, 1}}, {1, 1}));
    // A scalar times a device matrix: scalar_mul on the device.
    auto r = call("mtimes", {Value(2.0), g});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{2, 4, 6, 8}));
    // A one-element device operand is downloaded as the scalar; the host matrix goes up and is freed.
    fake.calls.clear();
    r = call("mtimes", {value_of("[1 2; 3 4]"), one});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    // The fake numbers new buffers from 1000 and the first product took that one, so the upload is
    // #1001 and this result #1002. The scalar 3 was read by a download, which does not appear in
    // the call log.
    EXPECT_EQ(fake.calls, texts_of("upload [2, 2]; scalar_mul #1001 3; free #1001"));
    // Two matrices: matmul, with the uploaded host operand freed afterwards.
    fake.calls.clear();
    r = call("mtimes", {g, value_of("[1; 1]")});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    // [1 3; 2 4] * [1; 1] adds up the rows: 1 + 3 = 4 and 2 + 4 = 6.
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{4, 6}));
    EXPECT_EQ(fake.calls, texts_of("upload [2, 1]; matmul #1 #1003; free #1003"));
    // A failing hook is not reported: the same product comes from the host, and stays there.
    fake.calls.clear();
    fake.fail_on = counts_of("matmul=0");
    EXPECT_EQ(*call("mtimes", {g, value_of("[1; 1]")}), value_of("[4; 6]"));
    // The uploaded operand is freed even though the hook failed, so falling back to the host
    // leaves no buffer behind.
    EXPECT_EQ(fake.calls, texts_of("upload [2, 1]; matmul #1 #1005; free #1005"));
    // Complex operands never reach the provider.
    fake.calls.clear();
    EXPECT_EQ(*call("mtimes", {g, value_of("[1i; 0]")}), value_of("[1i; 2i]"));
    // The device operand still had to be downloaded for the host product; the log stays empty
    // because downloads are not recorded in it.
    EXPECT_TRUE(fake.calls.empty());
    // Failures of the transfers themselves are errors.
    fake.fail_on = counts_of("download=0");
    // The one-element operand has to be read as a scalar first, so the failed download ends the
    // call before any hook runs.
    EXPECT_EQ(failure_of(call("mtimes", {one, g})), (Failure{"mtimes: download failed", "Marvex:mtimes:Internal"}));
    fake.fail_on = counts_of("upload=0");
    EXPECT_EQ(failure_of(call("mtimes", {g, value_of("[1; 1]")})),
              (Failure{"mtimes: upload failed", "Marvex:mtimes:Internal"}));
}

TEST(MtimesTest, GatherFailureIsRewrapped) {
    ThreadFakeProvider fake;
    const Value g = Value(fake.upload(1, {{1, 2}, {1, 2}}, {1, 2}));
    // With matmul declined the call goes on to the host, where gathering g needs the failing
    // download. g is 1x2, so the scalar check did not download it earlier.
    fake.declined = {"matmul"};
    fake.fail_on = counts_of("download=0");
    auto r = call("mtimes", {g, value_of("[1; 1]")});
    ASSERT_FALSE(r);
    EXPECT_EQ(failure_of(r), (Failure{"gather: download failed", "Marvex:gather:DownloadFailed"}));
    // The message and identifier remain those of gather, while the context names mtimes as the
    // builtin the user called; the original error stays reachable as the cause.
    EXPECT_EQ(r.error().context.builtin, "mtimes");
    ASSERT_NE(r.error().cause(), nullptr);
    EXPECT_EQ(r.error().cause()->display(), "gather: download failed");
}

// The square can be checked by hand: 1*1 + 2*3 = 7, 1*2 + 2*4 = 10, 3*1 + 4*3 = 15 and 3*2 + 4*4 =
// 22. Powers 0 and 1 have rows of their own because they need no product of the matrix with
// itself.
constexpr ValueRow kMpowerValues[] = {
    {"scalar", "2, 10", "1024"},
    {"fractional", "2, 0.5", "1.4142135623730951"},
    {"zero to zero", "0, 0", "1"},
    {"logical base", "true, 3", "1"},
    {"integer base", "int8(3), 2", "9"},
    {"one-element tensor", "[3], 2", "9"},
    {"unipotent", "[1 1; 0 1], 3", "[1 3; 0 1]"},
    {"identity", "[1 2; 3 4], 0", "[1 0; 0 1]"},
    {"itself", "[1 2; 3 4], 1", "[1 2; 3 4]"},
    {"square", "[1 2; 3 4], 2", "[7 10; 15 22]"},
    {"integer exponent", "[1 2; 3 4], int32(2)", "[7 10; 15 22]"},
    {"complex matrix", "[1i 0; 0 1i], 2", "complex([-1 0; 0 -1])"},
    {"complex matrix identity", "[1i 0; 0 1i], 0", "complex([1 0; 0 1])"},
    {"empty", "[], 3", "[]"},
};

// The 1x3 base with exponent -1 breaks two rules and so pins the order of the host checks: shape
// before sign. The int64 exponent is 2^33, whose low 32 bits are zero; cut to 32 bits it would
// pass as 0 and give the identity.
constexpr FailureRow kMpowerFailures[] = {
    {"non-square", "[1 2 3; 4 5 6], 2", "Matrix must be square for matrix power: 2x3", "Marvex:mpower:InvalidInput"},
    {"negative", "[1 2; 3 4], -1", "Negative matrix powers not supported yet", "Marvex:mpower:InvalidArgument"},
    {"non-square before negative", "[1 2 3], -1", "Matrix must be square for matrix power: 1x3",
     "Marvex:mpower:InvalidInput"},
    {"fractional", "[1 2; 3 4], 1.5", "Matrix power requires integer exponent", "Marvex:mpower:InvalidArgument"},
    {"NaN", "[1 2; 3 4], NaN", "Matrix power requires integer exponent", "Marvex:mpower:InvalidArgument"},
    {"too large", "[1 2; 3 4], 1e10", "mpower: exponent magnitude exceeds supported range (|n| ≤ 2^31−1)",
     "Marvex:mpower:InvalidArgument"},
    {"too large integer", "[1 2; 3 4], int64(8589934592)",
     "mpower: exponent magnitude exceeds supported range (|n| ≤ 2^31−1)", "Marvex:mpower:InvalidArgument"},
    {"matrix exponent", "2, [1 2; 3 4]", "Power operation not supported for types: $(2) ^ $([1 2; 3 4])",
     "Marvex:mpower:InvalidInput"},
    {"logical base", "[true false; false true], 2",
     "Power operation not supported for types: $([true false; false true]) ^ $(2)", "Marvex:mpower:InvalidInput"},
    {"text", "'ab', 2", "Power operation not supported for types: $('ab') ^ $(2)", "Marvex:mpower:InvalidInput"},
    {"one argument", "2", "expected 2 args, got 1"},
};

TEST(MpowerTest, ScalarsMatricesAndErrors) {
    expect_values("mpower", kMpowerValues);
    expect_failures("mpower", kMpowerFailures);
    // A negative base to a fractional power has no real value: complex.
    auto r = call("mpower", {Value(-8.0), Value(1.0 / 3.0)});
    ASSERT_TRUE(r && r->is<std::complex<double>>());
    // The principal cube root of -8 has modulus 2 and angle 60 degrees, which is 1 + sqrt(3)i and
    // not the real root -2.
    EXPECT_NEAR(r->as<std::complex<double>>().real(), 1.0, 1e-12);
    EXPECT_NEAR(r->as<std::complex<double>>().imag(), std::sqrt(3.0), 1e-12);
    r = call("mpower", {Value::complex(0, 1), Value(2.0)});
    ASSERT_TRUE(r && r->is<std::complex<double>>());
    EXPECT_EQ(r->as<std::complex<double>>().real(), -1.0);
    // i squared is -1, but a power computed through an angle can leave a tiny imaginary residue,
    // so this part gets a bound and not an exact match.
    EXPECT_LT(std::fabs(r->as<std::complex<double>>().imag()), 1e-15);
}

TEST(MpowerTest, NotANumberAndZeroBases) {
    // NaN stays NaN, real for real operands; zero to a negative complex power is the pole.
    auto r = call("mpower", {Value(std::nan("")), Value(2.0)});
    ASSERT_TRUE(r && r->is<double>());
    EXPECT_TRUE(std::isnan(r->as<double>()));
    r = call("mpower", {Value::complex(std::nan(""), 1), Value(2.0)});
    ASSERT_TRUE(r && r->is<std::complex<double>>());
    EXPECT_TRUE(std::isnan(r->as<std::complex<double>>().real()));
    // An exact comparison: the pole must be Inf with a zero imaginary part, not the NaN parts that
    // a general complex formula can produce.
    EXPECT_EQ(*call("mpower", {Value::complex(0, 0), Value(-1.0)}), Value::complex(HUGE_VAL, 0));
    EXPECT_EQ(*call("mpower", {Value::complex(0, 0), Value(2.0)}), Value::complex(0, 0));
}

TEST(MpowerTest, EqualsSquareAndMultiply) {
    // result = I; while n: if odd, result = result * base; base = base * base; n /= 2.
    const Value a = random_matrix(9, 9, 41);
    // The exponents mix bit patterns: 2 is 10, 5 is 101, 6 is 110 and 13 is 1101 in binary.
    for (int n : {2, 5, 6, 13}) {
        Value result = Value(make_tensor([] {
                           std::vector<double> d(81, 0.0);
                           // In a 9x9 matrix stored in one run, neighbouring diagonal elements lie
                           // 9 + 1 = 10 apart.
                           for (int i = 0; i < 9; ++i) d[i * 10] = 1.0;
                           return d;
                       }(),
                       {9, 9})
                           .value());
        Value base = a;
        for (int e = n; e; e /= 2) {
            // The result must be updated before the base is squared. For 13 it becomes a, then a^5
            // when e is 3 and a^13 when e is 1. The first product, with the identity, matters as
            // well: 0 * Inf is NaN, so for a matrix holding an infinity, leaving that product out
            // can change the bits.
            if (e & 1) result = *call("mtimes", {result, base});
            base = *call("mtimes", {base, base});
        }
        auto r = call("mpower", {a, Value(double(n))});
        ASSERT_TRUE(r && r->is<Tensor>());
        EXPECT_TRUE(same_bits(r->as<Tensor>().data.vec(), result.as<Tensor>().data.vec())) << n;
    }
}

TEST(MpowerTest, DevicePowers) {
    ThreadFakeProvider fake;
    // Column-major {1, 0, 1, 1} is [1 1; 0 1], whose n-th power is [1 n; 0 1]. The fifth power is
    // therefore {1, 0, 5, 1} with no rounding.
    const Value g = Value(fake.upload(1, {{1, 0, 1, 1}, {2, 2}}, {2, 2}));
    // n = 5: result * base once, base * base twice; every intermediate freed once.
    auto r = call("mpower", {g, Value(5.0)});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 0, 5, 1}));
    // #1000 is the square and #1001 the fourth power; the last product is g times #1001. The
    // square is freed once the fourth power exists, and the caller's #1 is not freed at all. No
    // product with an identity is made here.
    EXPECT_EQ(fake.calls, texts_of("matmul #1 #1; matmul #1000 #1000; free #1000; matmul #1 #1001; free #1001"));
    // n = 1 is the handle itself; n = 0 the provider's identity.
    fake.calls.clear();
    EXPECT_EQ(*call("mpower", {g, Value(1.0)}), g);
    r = call("mpower", {g, Value(0.0)});
    // The log covers both calls since it was cleared, so this also shows that the first power made
    // no provider call.
    EXPECT_EQ(fake.calls, texts_of("eye_like #1"));
    // Without eye_like the identity is uploaded.
    fake.calls.clear();
    fake.declined = {"eye_like"};
    r = call("mpower", {g, Value(0.0)});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    // The declined hook is still recorded, which proves it was tried before the upload.
    EXPECT_EQ(fake.calls, texts_of("eye_like #1; upload [2, 2]"));
    // A failing matmul: intermediates freed, the host computes, the result goes up again.
    fake.calls.clear();
    fake.fail_on = counts_of("matmul=3");
    r = call("mpower", {g, Value(5.0)});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 0, 5, 1}));
    // The first two products give #1005 and #1006, and the third is the one that fails. Both
    // intermediates are freed before the host result is uploaded, and the value equals the one the
    // device computed above.
    EXPECT_EQ(fake.calls, texts_of("matmul #1 #1; matmul #1005 #1005; free #1005; matmul #1 #1006; free #1006; "
                                   "upload [2, 2]"));
    // The exponent is read before the shape on the device path.
    const Value wide = Value(fake.upload(2, {{1, 2, 3, 4, 5, 6}, {2, 3}}, {2, 3}));
    // The host table expects the shape message for a non-square base with a negative exponent;
    // here the same mistake reports the exponent.
    EXPECT_EQ(failure_of(call("mpower", {wide, Value(-1.0)})),
              (Failure{"Negative matrix powers not supported yet", "Marvex:mpower:InvalidArgument"}));
    EXPECT_EQ(failure_of(call("mpower", {wide, Value(2.0)})),
              (Failure{"Matrix must be square for matrix power: 2x3", "Marvex:mpower:InvalidInput"}));
    // A fractional exponent also has its own wording on this path, unlike the host's "Matrix power
    // requires integer exponent", though the identifier is the same.
    EXPECT_EQ(failure_of(call("mpower", {g, Value(0.5)})), (Failure{"mpower: invalid exponent", "Marvex:mpower:InvalidArgument"}));
}

}  // namespace
}  // namespace marvex_runtime::testing
