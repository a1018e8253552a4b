// The product engine against the plain triple loop, bit for bit; the typed products' shape rules;
// scaling, identities and the linear-algebra frame's error re-wrap and handle bookkeeping.
#include "marvex/marvex-runtime/builtins/common/linalg/products.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/vector_kernels.hpp"
#include "marvex/marvex-runtime/builtins/common/matrix/identity.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::builtins::common::linalg {
namespace {

using namespace marvex_builtins;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Uniform values in [-1, 1) with about one element in `rare` replaced by Inf, -Inf, NaN or -0.
std::vector<double> random_values(size_t n, unsigned seed, unsigned rare = 0) {
    // A fixed seed gives the same values on each call, so a failing case can be repeated.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> xs(n);
    for (double& x : xs) {
        x = u(rng);
        // The test of `rare` comes first: zero means no special values, and it also keeps the
        // modulo from dividing by zero.
        if (rare && rng() % rare == 0) {
            const double specials[] = {kInf, -kInf, std::nan(""), -0.0};
            // A second draw picks which of the four special values is stored.
            x = specials[rng() % 4];
        }
    }
    return xs;
}

// The real parts use `seed` and the imaginary parts `seed + 1`, so two arrays meant to be
// independent need seeds at least two apart.
std::vector<Complex> random_complex(size_t n, unsigned seed, unsigned rare = 0) {
    const std::vector<double> re = random_values(n, seed, rare), im = random_values(n, seed + 1, rare);
    std::vector<Complex> out;
    for (size_t i = 0; i < n; ++i) out.emplace_back(re[i], im[i]);
    return out;
}

// Equal bits, or both NaN (the sign and payload of a NaN depend on operand order in a register).
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
// Each part is compared alone, so a NaN real part still requires the imaginary parts to match.
bool same(Complex a, Complex b) { return same(a.real(), b.real()) && same(a.imag(), b.imag()); }

template <class T>
void expect_same(const std::vector<T>& got, const std::vector<T>& want, const std::string& label) {
    // A fatal assertion returns from this helper only, not from the calling test. It has to come
    // before the loop, which indexes `want` by the size of `got`.
    ASSERT_EQ(got.size(), want.size()) << label;
    size_t bad = 0;
    // Stops after three mismatches, so one broken kernel does not print thousands of lines.
    for (size_t i = 0; i < got.size() && bad < 3; ++i) {
        if (!same(got[i], want[i])) {
            ++bad;
            ADD_FAILURE() << label << " element " << i;
        }
    }
}

// One case: an m x k matrix times a k x n one. With `threads` left at 0 the engine chooses the
// number of workers itself; only the last entry of the table asks for a fixed number, 3.
struct Size {
    uint64_t m, k, n;
    unsigned threads = 0;
};

// Tiles, edges, the row and column paths, blocks along k (256), the one-pass strips (k <= 64),
// empty inner and outer dimensions, and a split over worker threads.
const Size kSizes[] = {
    {0, 3, 4},    {3, 0, 2},    {1, 1, 1},     {2, 3, 4},     {5, 7, 3},     {17, 33, 29},  {16, 8, 8},
    {1, 300, 19}, {1, 5, 3},    {300, 7, 1},   {600, 9, 1},   {40, 64, 45},  {33, 65, 40},  {65, 257, 70},
    {23, 513, 9}, {200, 3, 150}, {9, 1, 1000}, {250, 300, 17}, {512, 256, 513, 3},
};

// Names the unit and the sizes, but not the thread cap or whether special values were mixed in.
std::string label(const Size& s, const std::string& unit) {
    return unit + " " + std::to_string(s.m) + "x" + std::to_string(s.k) + "x" + std::to_string(s.n);
}

// Every vector unit this machine has runs the same cases.
class ProductUnitTest : public ::testing::Test {
protected:
    // The unit choice belongs to the thread and outlasts a test, so it is reset here. TearDown
    // also runs when a fatal assertion ended the test early.
    void TearDown() override { use_product_unit(""); }
};

TEST_F(ProductUnitTest, RealProductsEqualThePlainLoopBitForBit) {
    for (const std::string& unit : product_units()) {
        use_product_unit(unit);
        // The seed restarts for each unit, so all units multiply identical data and a failure on
        // just one of them points at that unit's kernel.
        unsigned seed = 1;
        for (const Size& s : kSizes) {
            // Each size runs twice: once with finite values alone, and once with about one element
            // in seven replaced by Inf, -Inf, NaN or -0.
            for (unsigned rare : {0u, 7u}) {
                const std::vector<double> a = random_values(s.m * s.k, seed++, rare);
                const std::vector<double> b = random_values(s.k * s.n, seed++, rare);
                std::vector<double> got;
                product_real(a.data(), b.data(), s.m, s.k, s.n, got, s.threads);
                expect_same(got, reference_product_real(a.data(), b.data(), s.m, s.k, s.n), label(s, unit));
            }
        }
    }
}

TEST_F(ProductUnitTest, ComplexProductsEqualThePlainLoopBitForBit) {
    for (const std::string& unit : product_units()) {
        use_product_unit(unit);
        unsigned seed = 100;
        for (const Size& s : kSizes) {
            // Drops only the largest entry: 512 * 256 * 513 is about 67 million terms. The next
            // largest, 250 * 300 * 17, is 1,275,000 and stays in.
            if (s.m * s.k * s.n > 10'000'000) continue;
            const std::vector<Complex> a = random_complex(s.m * s.k, seed, 11);
            const std::vector<Complex> b = random_complex(s.k * s.n, seed + 2, 11);
            // Each case uses four seeds, seed and seed + 1 for `a`, seed + 2 and seed + 3 for `b`,
            // so the next case starts four further on.
            seed += 4;
            std::vector<Complex> got;
            product_complex(a.data(), b.data(), s.m, s.k, s.n, got);
            expect_same(got, reference_product_complex(a.data(), b.data(), s.m, s.k, s.n), label(s, unit));
        }
    }
}

TEST(ProductEngineTest, SumsStartAtPositiveZero) {
    // Every product is -0: the sum is +0, not -0 (a sum seeded with its first term would keep -0).
    const std::vector<double> a(40 * 30, -0.0), b(30 * 20, 1.0);
    std::vector<double> got;
    product_real(a.data(), b.data(), 40, 30, 20, got);
    for (double x : got) ASSERT_FALSE(std::signbit(x));
    std::vector<double> dots;
    // The lane kernel must follow the same zero rule as the products. This call reads 600 pairs,
    // the first half of `a` and the whole of `b`.
    dot_lanes(a.data(), b.data(), {1, 30, 20}, dots);
    for (double x : dots) ASSERT_FALSE(std::signbit(x));
}

// Short builders taking the shape first. They unwrap the result at once, so a test can pass them
// straight to a product.
Tensor real(Shape shape, std::vector<double> data) { return make_tensor(std::move(data), std::move(shape)).value(); }
ComplexTensor complex(Shape shape, std::vector<Complex> data) {
    return make_complex_tensor(std::move(data), std::move(shape)).value();
}

TEST(MatmulTest, DimensionsByKind) {
    // A 2-by-3 by a 3-by-4 gives 2-by-4; the mismatch message names both shapes.
    auto r = matmul_real(real({2, 3}, random_values(6, 1)), real({3, 4}, random_values(12, 2)));
    ASSERT_TRUE(r);
    // The outer sizes survive and the shared inner size of 3 disappears.
    EXPECT_EQ(r->shape, (Shape{2, 4}));
    auto bad = matmul_real(real({2, 3}, random_values(6, 1)), real({2, 3}, random_values(6, 2)));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Inner matrix dimensions must agree: 2x3 * 2x3");
    // An empty inner dimension gives zeros.
    r = matmul_real(real({3, 0}, {}), real({0, 2}, {}));
    ASSERT_TRUE(r);
    // 3x0 times 0x2 has six elements, each a sum of no terms that stays at its starting +0.0.
    EXPECT_EQ(r->data.vec(), std::vector<double>(6, 0.0));
    // Empty operands may ask for a result too large to hold: refused, not allocated.
    const uint64_t huge = uint64_t{1} << 40;
    // Each side is 2^40, so the element count is 2^80 and does not fit 64 bits. This case is
    // caught by the overflow check and not by the comparison with the element limit.
    bad = matmul_real(real({huge, 0}, {}), real({0, huge}, {}));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "matmul: a 1099511627776x1099511627776 result exceeds the maximum array size");
    // A real [n] is n-by-1; an N-D operand is read as its first page.
    r = matmul_real(real({1, 3}, {1, 2, 3}), real({3}, {4, 5, 6}));
    ASSERT_TRUE(r);
    // 1*4 + 2*5 + 3*6 = 32, which needs {3} to be read as a column under the 1x3 row.
    EXPECT_EQ(r->data.vec(), std::vector<double>{32});
    r = matmul_real(real({2, 2, 2}, {1, 2, 3, 4, 9, 9, 9, 9}), real({2, 1}, {1, 1}));
    ASSERT_TRUE(r);
    // The first page is column-major, with rows (1, 3) and (2, 4), so multiplying by ones gives
    // the row sums 4 and 6. Any 9 from the second page would change them.
    EXPECT_EQ(r->data.vec(), (std::vector<double>{4, 6}));
    // A complex [n] is 1-by-n.
    auto c = matmul_complex(complex({3}, {{1, 0}, {2, 0}, {3, 0}}), complex({3}, {{1, 0}, {1, 0}, {1, 0}}));
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "Inner matrix dimensions must agree: 1x3 * 1x3");
    c = matmul_complex(complex({1, 1}, {{1, 2}}), complex({1, 1}, {{3, 4}}));
    ASSERT_TRUE(c);
    // (1+2i) * (3+4i) = (3 - 8) + (4 + 6)i.
    EXPECT_EQ(c->data[0], Complex(-5, 10));
}

TEST(MatmulTest, MixedProductsKeepEachPartsSum) {
    // Complex-by-real: the parts are a.re * b and a.im * b summed apart.
    const uint64_t m = 37, k = 300, n = 21;
    // An inner length of 300 runs past one block of 256, so sums have to carry on correctly from
    // one block to the next. About one value in thirteen is special.
    const std::vector<Complex> a = random_complex(m * k, 7, 13);
    const std::vector<double> b = random_values(k * n, 9, 13);
    auto r = matmul_complex_real(complex({m, k}, a), real({k, n}, b));
    ASSERT_TRUE(r);
    std::vector<Complex> want;
    for (uint64_t j = 0; j < n; ++j) {
        for (uint64_t i = 0; i < m; ++i) {
            double re = 0.0, im = 0.0;
            for (uint64_t p = 0; p < k; ++p) {
                // The expected value uses the real factor directly for both parts. An infinite
                // real part therefore cannot spoil the imaginary sum with a 0 * Inf term.
                re = re + a[i + p * m].real() * b[p + j * k];
                im = im + a[i + p * m].imag() * b[p + j * k];
            }
            want.emplace_back(re, im);
        }
    }
    expect_same(r->data.vec().to_vector(), want, "complex_real");
    // The same m * k complex values are reused as a k x m operand, so 21x300 times 300x37 must
    // give 21x37.
    auto l = matmul_real_complex(real({n, k}, random_values(n * k, 3)), complex({k, m}, a));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->shape, (Shape{n, m}));
}

TEST(ScalingTest, ShapesKeptAndProductsFormed) {
    auto s = scalar_mul_real(real({2, 1, 2}, {1, 2, 3, 4}), -2);
    ASSERT_TRUE(s);
    // Scaling keeps all three dimensions, unlike the products, which look at the first two.
    EXPECT_EQ(s->shape, (Shape{2, 1, 2}));
    EXPECT_EQ(s->data.vec(), (std::vector<double>{-2, -4, -6, -8}));
    auto c = scalar_mul_complex(real({2}, {1, 2}), {0, 1});
    ASSERT_TRUE(c);
    // Multiplying by i moves each real value into the imaginary part and leaves a zero real part.
    EXPECT_EQ(c->data.vec(), (std::vector<Complex>{{0, 1}, {0, 2}}));
    auto ct = scalar_mul_complex_tensor(complex({2, 2, 2}, std::vector<Complex>(8, {1, 2})), {3, 4});
    ASSERT_TRUE(ct);
    EXPECT_EQ(ct->shape, (Shape{2, 2, 2}));
    // Element 7 is the last one, on the second page, so this shows that scaling covers the whole
    // N-D array.
    EXPECT_EQ(ct->data[7], Complex(-5, 10));
}

TEST(IdentityTest, SquareIdentities) {
    EXPECT_EQ(matrix::identity_real(0).shape, (Shape{0, 0}));
    // An identity is symmetric, so these expected values read the same by rows or by columns.
    EXPECT_EQ(matrix::identity_real(3).data.vec(), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    const ComplexTensor c = matrix::identity_complex(2);
    EXPECT_EQ(c.data.vec(), (std::vector<Complex>{{1, 0}, {0, 0}, {0, 0}, {1, 0}}));
}

TEST(LinalgFrameTest, RewrapKeepsTheInnerErrorsContext) {
    RuntimeError inner = error_with_identifier(new_runtime_error("gather: download failed"), "Marvex:gather:DownloadFailed");
    // Fills the task id, phase and call stack of the inner error, so the checks below can tell
    // whether each one survives the wrap.
    inner = error_with_phase(error_with_task_id(error_with_context_list(inner, {"f", "g"}), "t7"), "run");
    const RuntimeError e = rewrap_error("dot", inner, Pending::PassThrough);
    EXPECT_EQ(e.message, "gather: download failed");
    // The builtin is the one named in the call, while the message, identifier and remaining
    // context come from the inner error.
    EXPECT_EQ(e.context.builtin, "dot");
    EXPECT_EQ(e.identifier, "Marvex:gather:DownloadFailed");
    EXPECT_EQ(e.context.task_id, "t7");
    EXPECT_EQ(e.context.phase, "run");
    EXPECT_EQ(e.context.call_stack, (std::vector<std::string>{"f", "g"}));
    // The original error stays reachable as the cause, and its display here is the message alone.
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(e.cause()->display(), "gather: download failed");
    // The pending-interaction marker passes through bare where the builtin asks for it.
    const RuntimeError marker = error_with_identifier(new_runtime_error("interaction pending..."), "X:y");
    const RuntimeError bare = rewrap_error("dot", marker, Pending::PassThrough);
    EXPECT_EQ(bare.message, "interaction pending...");
    // Passing through still records the builtin, though the marker loses its identifier and gains
    // no cause.
    EXPECT_EQ(bare.context.builtin, "dot");
    EXPECT_FALSE(bare.identifier);
    EXPECT_EQ(bare.cause(), nullptr);
    // The same marker under Pending::Wrap is handled like an ordinary error, so the mode decides
    // the outcome and not the message alone.
    const RuntimeError wrapped = rewrap_error("mtimes", marker, Pending::Wrap);
    EXPECT_EQ(wrapped.identifier, "X:y");
    EXPECT_NE(wrapped.cause(), nullptr);
}

TEST(LinalgFrameTest, OwnedHandlesFreeOnlyWhatWasUploaded) {
    testing::ThreadFakeProvider fake;
    // Uploaded on the provider directly and never given to `owned`, so it has to outlive the scope
    // below.
    const GpuTensorHandle theirs = fake.upload(1, {{1, 2}, {2}}, {2});
    {
        // The inner scope ends the owner's life before the checks, so its frees are already
        // recorded when they run.
        OwnedHandles owned(fake);
        auto h = owned.upload(real({2}, {3, 4}));
        ASSERT_TRUE(h);
        // Adopting hands over a handle that `owned` did not upload itself. It must be freed as
        // well.
        owned.adopt(GpuTensorHandle{{1}, 0, 77});
    }
    // The frees follow the order in which handles were taken on: the upload, then the adopted one.
    // A "free" for `theirs` would make the list differ.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"upload [2]", "free #1000", "free #77"}));
    EXPECT_TRUE(fake.buffers.contains(theirs.buffer_id));
}

}  // namespace
}  // namespace marvex_runtime::builtins::common::linalg
