// conv, conv2 and deconv by name: forms and orientations, the literal direct sums bit for bit,
// errors in the order of the checks, and the device paths with the fake provider.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "common/logging/log.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/vector_width.hpp"

namespace marvex_runtime::testing {
namespace {

// Calls conv, conv2 and deconv by name and compares the results with tables of literal cases, with
// sums written out in the tests, and with what a fake device provider records. The two tables feed
// shared row helpers, one for values and one for failures. The later tests cover deconv's output
// counts, exact arithmetic, the type resolvers, the choice between device and host, and gathering
// with no provider. Some tests change settings that outlive a single call, such as the vector
// width and the log level, and set them again before they end.
constexpr ValueRow kConvForms[] = {
    {"conv", "[1 2 3], [1 1]", "[1 3 5 3]"},
    {"conv", "[1; 2; 3], [1 1]", "[1; 3; 5; 3]"},
    {"conv", "[1 2 3 4 5], [1 1 1 1], 'same'", "[3 6 10 14 12]"},
    {"conv", "[1 2 3 4], [1 1], 'valid'", "[3 5 7]"},
    {"conv", "[1 2 3], [1 1 1 1], 'valid'", "zeros(1, 0)"},
    {"conv", "2, 3", "6"},
    {"conv", "[1 2 3], [1 1 1], 'valid'", "6"},
    {"conv", "2, [1; 2]", "[2; 4]"},
    {"conv", "2, [1 2]", "[2 4]"},
    {"conv", "ones(2, 2), [1 1]", "[1; 2; 2; 2; 1]"},
    {"conv", "[1 2], ones(2, 2)", "[1 3 3 3 2]"},
    {"conv", "[], [1 2 3]", "zeros(1, 0)"},
    {"conv", "zeros(0, 1), [1; 2]", "zeros(0, 1)"},
    {"conv", "[], [1 2 3], 'same'", "zeros(1, 0)"},
    {"conv", "[1i], [1i]", "-1"},
    {"conv", "[1 1i], 1", "[1 1i]"},
    {"conv", "single([1 2]), [1 1]", "[1 3 2]"},
    {"conv", "int8(2), 3", "6"},
    {"conv", "[true false], 2", "[2 0]"},
    {"conv", "[1 2 3], [1 1], ' SAME '", "[1 3 5]"},
    {"conv", "[1 2 3], [1 1], \"valid\"", "[3 5]"},
    {"conv", "reshape([1 2 3], 1, 1, 3), [1 1]", "[1 3 5 3]"},
    {"conv", "[Inf 1], [1 1]", "[Inf Inf 1]"},
    {"conv2", "[1 2; 3 4], [1 1; 1 1]", "[1 3 2; 4 10 6; 3 7 4]"},
    {"conv2", "[1 2; 3 4], [1 1; 1 1], 'same'", "[1 3; 4 10]"},
    {"conv2", "[1 2; 3 4], [1 1; 1 1], 'valid'", "10"},
    {"conv2", "1, [1 2 3]", "[1 2 3]"},
    {"conv2", "[1 2 3], [1 0 -1]", "[1 2 2 -2 -3]"},
    {"conv2", "[1; 2], [1 2 3]", "[1 2 3; 2 4 6]"},
    {"conv2", "[1; 2], [1 2 3], 'same'", "[2; 4]"},
    {"conv2", "zeros(0, 1), [1 2 3]", "zeros(0, 3)"},
    {"conv2", "zeros(0, 2), ones(2, 2)", "zeros(0, 0)"},
    {"conv2", "ones(2, 2), [], 'same'", "zeros(2, 2)"},
    {"conv2", "ones(2, 3), ones(3, 3), 'valid'", "zeros(0, 0)"},
    {"conv2", "ones(3, 3), ones(2, 2), 'valid'", "repmat(4, 2, 2)"},
    {"conv2", "[1 2 3], [1 1], 'same'", "[1 3 5]"},
    {"conv2", "[1; 2], [1 1], ones(3, 3)", "[1 2 2 1; 3 6 6 3; 3 6 6 3; 2 4 4 2]"},
    {"conv2", "[1; 2], [1 1], ones(3, 3), 'SAME '", "[1 2 2; 3 6 6; 3 6 6]"},
    {"conv2", "[1; 2], [1 1], ones(3, 3), 'valid'", "repmat(6, 2, 2)"},
    {"conv2", "[1i 0], [1i]", "[-1 0]"},
    {"conv2", "single(ones(2)), 1", "[1 1; 1 1]"},
    {"conv2", "reshape([1 2 3 4], 2, 2, 1), 1", "[1 3; 2 4]"},
    {"deconv", "[1 5 6], [1 2]", "[1 3]"},
    {"deconv", "[1 2 3 4], [1 1]", "[1 1 2]"},
    {"deconv", "[0 0 1 2], [0 1]", "[1 2]"},
    {"deconv", "[1 2], [1 2 3]", "0"},
    {"deconv", "[], [1 2]", "0"},
    {"deconv", "[0 0], [1 2]", "0"},
    {"deconv", "[1; 5; 6], [1 2]", "[1; 3]"},
    {"deconv", "[1 5 6], [1; 2]", "[1 3]"},
    {"deconv", "6, 2", "3"},
    {"deconv", "2i, 1i", "2"},
    {"deconv", "[1 2i], 1", "[1 2i]"},
    {"deconv", "reshape([1 5 6], 1, 1, 3), [1 2]", "[1 3]"},
    {"deconv", "[true true], true", "[1 1]"},
};

// One row traced: [1 2 3 4 5] with four ones has the full result [1 3 6 10 14 12 9 5]. 'same'
// keeps as many entries as the first input has, starting at index (4 - 1) / 2 = 1, which gives [3
// 6 10 14 12].
TEST(Conv, Forms) {
    expect_named_values(kConvForms);
}

// Some rows carry two mistakes to pin down which check comes first. A bad shape word is reported
// before the unsupported 'abc', the first operand before the second, and deconv's unreadable
// numerator before its all-zero denominator. The [1e-13 0] row shows that deconv counts tiny
// coefficients as zero too.
constexpr FailureRow kConvErrors[] = {
    {"conv", "[1 2]", "expected at least 2 args, got 1"},
    {"conv", "[1 2], 1, 'full', 'x'", "conv: expected at most three input arguments", "Marvex:conv:ArgCount"},
    {"conv", "[1 2], 1, 'sam'", "conv: third argument must be the string 'full', 'same', or 'valid'",
     "Marvex:conv:ShapeInvalid"},
    {"conv", "[1 2], 1, ''", "conv: third argument must be the string 'full', 'same', or 'valid'",
     "Marvex:conv:ShapeInvalid"},
    {"conv", "[1 2], 1, 1", "conv: third argument must be the string 'full', 'same', or 'valid'",
     "Marvex:conv:ShapeInvalid"},
    {"conv", "[1 2], 1, {1}", "conv: third argument must be the string 'full', 'same', or 'valid'",
     "Marvex:conv:ShapeInvalid"},
    {"conv", "'abc', 1", "conv: unsupported input type: $('abc'); expected numeric or logical values",
     "Marvex:conv:InvalidInput"},
    {"conv", "'abc', 1, 'bad'", "conv: third argument must be the string 'full', 'same', or 'valid'",
     "Marvex:conv:ShapeInvalid"},
    {"conv", "{1}, 'abc'", "conv: unsupported input type: $({1}); expected numeric or logical values",
     "Marvex:conv:InvalidInput"},
    {"conv2", "[1 2]", "expected at least 2 args, got 1"},
    {"conv2", "[1 2], 1, 5", "conv2: shape argument must be the string 'full', 'same', or 'valid'",
     "Marvex:conv2:ShapeInvalid"},
    {"conv2", "[1 2], 1, 'same', 'x'", "conv2: shape argument must be the string 'full', 'same', or 'valid'",
     "Marvex:conv2:ShapeInvalid"},
    {"conv2", "[1 2], [1 2], [1 2], [1 2]", "conv2: expected at most four input arguments", "Marvex:conv2:ArgCount"},
    {"conv2", "ones(2, 2), ones(2, 2), ones(2, 2)", "conv2: vector input required: conv2: H column got 2x2",
     "Marvex:conv2:VectorRequired"},
    {"conv2", "[1 2], ones(2, 3), ones(2, 2)", "conv2: vector input required: conv2: H row got 2x3",
     "Marvex:conv2:VectorRequired"},
    {"conv2", "ones(2, 2, 2), 1", "conv2: input must be 2-D: conv2: A received shape [2, 2, 2]",
     "Marvex:conv2:MatrixRequired"},
    {"conv2", "1, ones(1, 2, 3)", "conv2: input must be 2-D: conv2: B received shape [1, 2, 3]",
     "Marvex:conv2:MatrixRequired"},
    {"conv2", "ones(2, 2), 1, {1}",
     "conv2: unsupported input type: conv2/A: expected numeric or logical values, got $({1})",
     "Marvex:conv2:InvalidInput"},
    {"conv2", "'ab', 1", "conv2: unsupported input type: conv2/A: expected numeric or logical values, got $('ab')",
     "Marvex:conv2:InvalidInput"},
    {"deconv", "[1 2]", "expected 2 args, got 1"},
    {"deconv", "[1 2], 1, 2", "expected 2 args, got 3"},
    {"deconv", "", "expected 2 args, got 0"},
    {"deconv", "[1 2], []", "deconv: denominator is invalid: must not be empty", "Marvex:deconv:DenominatorInvalid"},
    {"deconv", "[1 2], [0 0]", "deconv: denominator is invalid: must contain at least one non-zero coefficient",
     "Marvex:deconv:DenominatorInvalid"},
    {"deconv", "[1 2], [1e-13 0]", "deconv: denominator is invalid: must contain at least one non-zero coefficient",
     "Marvex:deconv:DenominatorInvalid"},
    {"deconv", "ones(2, 3), 1", "deconv: inputs must be scalars, row vectors, or column vectors",
     "Marvex:deconv:VectorRequired"},
    {"deconv", "'ab', [0 0]", "deconv: unsupported input type: $('ab')", "Marvex:deconv:InvalidInput"},
    {"deconv", "[1 2], [true false; true true]", "deconv: inputs must be scalars, row vectors, or column vectors",
     "Marvex:deconv:VectorRequired"},
};

TEST(Conv, Errors) {
    expect_named_failures(kConvErrors);
}

// The count is the number of outputs the caller asks for. It decides the length of the returned
// list, so the same division is repeated with 0, 1, 2 and 3.
TEST(Conv, OutputsOfDeconv) {
    const auto outputs = [](std::string_view args, size_t count) {
        std::vector<Value> a = values_of(args);
        return call("deconv", std::move(a), count);
    };
    // The steps give 1, 1 and 2 as the quotient, and 4 - 2 = 2 is left over at the end.
    EXPECT_EQ(*outputs("[1 2 3 4], [1 1]", 2), value_of("outputs([1 1 2], 2)"));
    // A numerator shorter than the denominator cannot be divided, so the quotient is 0 and the
    // numerator comes back whole as the remainder.
    EXPECT_EQ(*outputs("[1 2], [1 2 3]", 2), value_of("outputs(0, [1 2])"));
    // Both outputs follow the numerator's column shape, but a single left-over value, here 7 - 6 =
    // 1, is a plain scalar.
    EXPECT_EQ(*outputs("[1; 5; 7], [1 2]", 2), value_of("outputs([1; 3], 1)"));
    // deconv has two outputs to give, so the third place asked for is filled with 0.
    EXPECT_EQ(*outputs("[1 5 6], [1 2]", 3), value_of("outputs([1 3], 0, 0)"));
    EXPECT_EQ(*outputs("[1 5 6], [1 2]", 1), value_of("outputs([1 3])"));
    // Zero requested outputs give an empty list, which is different from a bare quotient.
    EXPECT_EQ(*outputs("[1 5 6], [1 2]", 0), value_of("outputs()"));
}

// The direct sums in the documented order, in complex arithmetic on real data, give the same bits.
std::vector<double> literal_conv(const std::vector<double>& a, const std::vector<double>& b) {
    // Callers pass at least one value in each vector; with both empty, the unsigned size would
    // wrap round.
    std::vector<std::complex<double>> acc(a.size() + b.size() - 1);
    // With i outermost, each output adds up its products in order of rising i. Floating-point
    // addition is not associative, so another loop order could change the last bits and break the
    // exact comparison.
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) {
            // Both imaginary parts are zero, so for finite inputs the real part is the plain
            // product minus 0, which leaves its bits as they were.
            const std::complex<double> x(a[i], 0.0), y(b[j], 0.0);
            acc[i + j] = {acc[i + j].real() + (x.real() * y.real() - x.imag() * y.imag()),
                          acc[i + j].imag() + (x.real() * y.imag() + x.imag() * y.real())};
        }
    std::vector<double> out;
    for (const auto& z : acc) out.push_back(z.real());
    return out;
}

// A fixed seed makes the data repeatable from run to run. The values lie in [-1, 1), so they are
// finite and their sums cannot overflow at these sizes.
std::vector<double> random_values(size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> xs(n);
    for (double& x : xs) x = u(rng);
    return xs;
}

TEST(Conv, LiteralSumsBitForBit) {
    // The pairs cover a single product, a second operand longer than the first, and one of length
    // 1 that only scales.
    for (const auto& [na, nb] : {std::pair<size_t, size_t>{1, 1}, {7, 3}, {3, 7}, {64, 17}, {200, 1}}) {
        // The offset of 100 keeps the two seeds apart even when both lengths are equal, so an
        // operand is not convolved with a copy of itself.
        const std::vector<double> a = random_values(na, na), b = random_values(nb, 100 + nb);
        // A row meets a column here on purpose; the vectors are compared as flat data, so this
        // test is about the numbers and not the orientation.
        auto r = call("conv", {Value(*make_tensor(a, {1, na})), Value(*make_tensor(b, {nb, 1}))});
        ASSERT_TRUE(r);
        const std::vector<double> want = literal_conv(a, b);
        // A result of one element comes back as a plain double and not as a Tensor, so it has to
        // be read differently.
        if (want.size() == 1) {
            EXPECT_EQ(r->as<double>(), want[0]);
        } else {
            // The comparison has no tolerance: a sum that differs in its last bit fails.
            EXPECT_EQ(r->as<Tensor>().data.vec(), want) << na << "x" << nb;
        }
    }
    // conv2 against the four nested loops, input 13x9, kernel 4x5.
    const size_t xr = 13, xc = 9, kr = 4, kc = 5;
    // The data is column-major: entry (t, l) of the input sits at t + l * 13, and entry (q, i) of
    // the kernel at q + i * 4.
    const std::vector<double> x = random_values(xr * xc, 1), k = random_values(kr * kc, 2);
    // The full result has 13 + 4 - 1 = 16 rows and 9 + 5 - 1 = 13 columns. The last input entry
    // times the last kernel entry lands at row 15, column 12, so at index 15 + 12 * 16 = 207, the
    // last of the 208.
    std::vector<double> f((xr + kr - 1) * (xc + kc - 1), 0.0);
    for (size_t l = 0; l < xc; ++l)
        for (size_t t = 0; t < xr; ++t)
            for (size_t i = 0; i < kc; ++i)
                for (size_t q = 0; q < kr; ++q) f[(t + q) + (l + i) * (xr + kr - 1)] += x[t + l * xr] * k[q + i * kr];
    auto r = call("conv2", {Value(*make_tensor(x, {xr, xc})), Value(*make_tensor(k, {kr, kc}))});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->as<Tensor>().data.vec(), f);
}

// Values a vector loop can get wrong: signed zeros, infinities and NaN among ordinary numbers.
std::vector<double> awkward_values(size_t n, unsigned seed) {
    const double inf = std::numeric_limits<double>::infinity();
    // 5e-324 is the smallest positive subnormal double and is lost if subnormals are flushed to
    // zero. 1e308 is close to the largest finite double, so sums of such products can overflow.
    // Infinities of both signs can meet and give NaN.
    const double specials[] = {0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 5e-324, 1e308};
    std::vector<double> xs = random_values(n, seed);
    // A second generator picks the places and the special values, so the ordinary numbers stay the
    // same as random_values gives for this seed.
    std::mt19937_64 rng(seed + 7);
    // About one entry in nine is replaced, and the rest stay ordinary, so special and normal
    // values meet within one block.
    for (double& x : xs)
        if (rng() % 9 == 0) x = specials[rng() % std::size(specials)];
    return xs;
}

// Lengths about the kernels' blocks of 16 and 32 outputs, kernels shorter and longer than a block,
// every shape, on every clone, against acc[i + j] += a[i] * b[j] with i outermost.
TEST(Conv, DirectSumsAtBlockEdgesBitForBit) {
    namespace simd = builtins::common::simd;
    const std::pair<size_t, size_t> sizes[] = {{15, 2},  {16, 16}, {17, 33}, {31, 1},  {32, 31},
                                               {33, 32}, {65, 65}, {100, 7}, {40, 100}, {1037, 45}};
    for (simd::Width w : simd::supported_widths()) {
        // Widths above Avx2 are capped to it, so on a machine that has wider ones the loop runs
        // the Avx2 code again for them. The failure text prints the width before the cap.
        simd::use_width(std::min(w, simd::Width::Avx2));
        for (const auto& [na, nb] : sizes) {
            const std::vector<double> a = awkward_values(na, na), b = awkward_values(nb, 100 + nb);
            // The reference is computed in full once for each pair of sizes, and the three shapes
            // are then cut out of it.
            std::vector<double> full(na + nb - 1, 0.0);
            for (size_t i = 0; i < na; ++i)
                for (size_t j = 0; j < nb; ++j) full[i + j] += a[i] * b[j];
            // Each shape is a window on the full result, given as first index and length. For 100
            // by 7 the full result has 106 entries, 'same' takes 100 from index 3, and 'valid'
            // takes 94 from index 6. The test na >= nb keeps the unsigned subtraction from
            // wrapping when no full overlap exists, as with 40 by 100.
            const struct {
                const char* shape;
                size_t start, count;
            } kept[] = {{"full", 0, na + nb - 1}, {"same", (nb - 1) / 2, na}, {"valid", nb - 1, na >= nb ? na - nb + 1 : 0}};
            for (const auto& k : kept) {
                // Windows of one entry would come back as a scalar, and empty ones hold nothing to
                // compare. For 16 by 16, 'valid' has one entry and is skipped, while 'full' and
                // 'same' still run.
                if (k.count < 2) continue;
                auto r = call("conv", {Value(*make_tensor(a, {1, na})), Value(*make_tensor(b, {1, nb})), str(k.shape)});
                ASSERT_TRUE(r);
                const std::vector<double> want(full.begin() + k.start, full.begin() + k.start + k.count);
                // Plain == would reject NaN against NaN and accept 0.0 for -0.0, so it cannot
                // judge these values.
                EXPECT_TRUE(same_bits(*r, Value(*make_tensor(want, {1, k.count}))))  // any NaN matches any NaN
                    << na << "x" << nb << " " << k.shape << " clone " << static_cast<int>(w);
            }
        }
    }
    // The width is a setting that outlasts the test, so the loop's last choice is replaced by the
    // last supported width under the same cap.
    simd::use_width(std::min(simd::supported_widths().back(), simd::Width::Avx2));
}

TEST(Conv, Resolvers) {
    using marvex_builtins::Dims;
    // The resolver is called directly with types and an empty context, so no values are computed.
    // Only the first registration under the name is used.
    const auto resolve = [](std::string_view name, std::vector<Type> args) {
        return marvex_builtins::find_builtins(name)[0]->type_resolver(args, {});
    };
    EXPECT_EQ(resolve("conv", {Type::Num{}, Type::Num{}}), Type(Type::Num{}));
    // The length is 3 + 2 - 1 = 4, and the first operand's row orientation wins over the second
    // one's column.
    EXPECT_EQ(resolve("conv", {Type::Tensor{Dims{1, 3}}, Type::Tensor{Dims{2, 1}}}), Type(Type::Tensor{Dims{1, 4}}));
    // A scalar has no orientation of its own, so the column is taken from the other operand.
    EXPECT_EQ(resolve("conv", {Type::Num{}, Type::Tensor{Dims{3, 1}}}), Type(Type::Tensor{Dims{3, 1}}));
    // The type says only that a string is given, not which shape word it holds, so the length
    // stays open while the row orientation is still known.
    EXPECT_EQ(resolve("conv", {Type::Tensor{Dims{1, 3}}, Type::Num{}, Type::String{}}),
              Type(Type::Tensor{Dims{1, std::nullopt}}));
    // A single extent of 4 counts as a 4x1 column: 2 + 4 - 1 = 5 rows and 3 + 1 - 1 = 3 columns.
    EXPECT_EQ(resolve("conv2", {Type::Tensor{Dims{2, 3}}, Type::Tensor{Dims{4}}}), Type(Type::Tensor{Dims{5, 3}}));
    // The parentheses matter: Dims(2) is two unknown extents, whereas Dims{2} would be one extent
    // of 2.
    EXPECT_EQ(resolve("conv2", {Type::Tensor{std::nullopt}, Type::Num{}}), Type(Type::Tensor{Dims(2)}));
    // A quotient has 4 - 2 + 1 = 3 entries and keeps the numerator's column orientation.
    EXPECT_EQ(resolve("deconv", {Type::Tensor{Dims{4, 1}}, Type::Tensor{Dims{1, 2}}}), Type(Type::Tensor{Dims{3, 1}}));
    EXPECT_EQ(resolve("deconv", {Type::Tensor{Dims{1, 2}}, Type::Tensor{Dims{1, 4}}}), Type(Type::Tensor{Dims{1, 0}}));
    EXPECT_EQ(resolve("deconv", {Type::Num{}}), Type(Type::Any{}));
}

TEST(Conv, DevicePaths) {
    ThreadFakeProvider p;
    // Uploads made by the test with an explicit id do not show up in p.calls, so the expected call
    // lists below hold only what the builtins did.
    const GpuTensorHandle a = p.upload(1, {{1, 2, 3}, {1, 3}}, {1, 3});
    const GpuTensorHandle b = p.upload(2, {{1, 1}, {2, 1}}, {2, 1});
    auto r = call("conv", {Value(a), Value(b), str("same")});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    // The list is compared whole: one convolution on the two handles and no other recorded call,
    // with the result left in a device buffer.
    EXPECT_EQ(p.calls, texts_of("conv1d #1 #2 row 1"));
    EXPECT_EQ(p.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 3, 5}));

    // Ineligible: 'valid' with the first shorter than the second.
    p.calls.clear();
    // A window of three never fits fully into two values, so the result is empty, and it keeps the
    // column orientation of the first operand.
    EXPECT_EQ(*call("conv", {Value(b), Value(a), str("valid")}), value_of("zeros(0, 1)"));
    EXPECT_TRUE(p.calls.empty());

    // A failing hook is logged at trace level and the host answers.
    std::vector<std::string> lines;
    // The level has to be lowered before the failing calls, since the fallback is reported below
    // the info level that is set again afterwards.
    qv::log::set_min_level(qv::log::Level::trace);
    // The listener holds a reference to lines, so it must be removed before that vector goes out
    // of scope.
    const int id = qv::log::add_listener([&](qv::log::Level, std::string_view target, std::string_view message) {
        lines.push_back(std::string(target) + " | " + std::string(message));
    });
    p.fail_on["conv1d"] = 0;
    // Both operands are still device handles here, so a correct answer also shows that the host
    // path fetched their data.
    EXPECT_EQ(*call("conv", {Value(a), Value(b)}), value_of("[1 3 5 3]"));
    p.fail_on["conv2d"] = 0;
    // A row first and a column second reaches the conv2d hook, unlike the column and row further
    // down, which never gets to the provider.
    EXPECT_EQ(*call("conv2", {Value(a), Value(b)}), value_of("[1 2 3; 1 2 3]"));
    qv::log::remove_listener(id);
    qv::log::set_min_level(qv::log::Level::info);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "marvex_runtime::builtins::math::signal::conv | conv: provider conv1d unavailable, falling "
                         "back to host: conv1d failed",
                         "marvex_runtime::builtins::math::signal::conv2 | conv2: provider conv2d unavailable, falling "
                         "back to host: conv2d failed"}));

    // conv2 of a column with a row in full is an outer product on the host.
    p.calls.clear();
    // The forced failures are removed first, so that an empty call list means the host was chosen
    // and not that a hook failed.
    p.fail_on.clear();
    EXPECT_EQ(*call("conv2", {Value(b), Value(a)}), value_of("[1 2 3; 1 2 3]"));
    EXPECT_TRUE(p.calls.empty());
    // Swapped operands with 'valid' do go to the device, so the host shortcut is not taken for
    // every pair of vectors.
    auto r2 = call("conv2", {Value(a), Value(b), str("valid")});
    EXPECT_EQ(p.calls, texts_of("conv2d #1 #2 2"));
    ASSERT_TRUE(r2 && r2->is<GpuTensorHandle>());

    // deconv gathers, divides on the host and uploads real results, one-element ones too.
    p.calls.clear();
    const GpuTensorHandle num = p.upload(3, {{1, 5, 6}, {1, 3}}, {1, 3});
    // Only the numerator is on the device; one device input is enough for both results to be
    // uploaded.
    auto q = call("deconv", {Value(num), value_of("[1 2]")}, 2);
    ASSERT_TRUE(q);
    // The 1x1 entry is the remainder: a single value is uploaded as a tensor as well, where a
    // host-only call would return a plain double.
    EXPECT_EQ(p.calls, texts_of("upload [1, 2]; upload [1, 1]"));
    const auto& outs = q->as<OutputList>().values;
    EXPECT_EQ(p.buffers.at(outs[0].as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 3}));
    EXPECT_EQ(p.buffers.at(outs[1].as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{0}));
}

TEST(Conv, GatherFailuresWithoutProvider) {
    // The handle names a buffer, but this test creates no provider, so any attempt to fetch its
    // data has to fail.
    const Value h(GpuTensorHandle{{1, 2}, 0, 1});
    const auto invoke = [](std::string_view name, BuiltinArgs args) {
        return marvex_builtins::find_builtins(name)[0]->invoke(args);
    };
    const struct {
        const char* name;
        const char* message;
        const char* identifier;
    } rows[] = {
        {"conv", "conv: failed to gather GPU input: gather: no acceleration provider registered",
         "Marvex:conv:GatherFailed"},
        {"conv2", "conv2: failed to gather GPU input: gather: no acceleration provider registered",
         "Marvex:conv2:GatherFailed"},
        {"deconv", "deconv: failed to gather GPU input: gather: no acceleration provider registered",
         "Marvex:deconv:GatherFailed"},
    };
    for (const auto& row : rows) {
        auto r = invoke(row.name, {h, Value(1.0)});
        // The outer message repeats the gather error after the builtin's own prefix, while the
        // identifier belongs to the builtin.
        EXPECT_EQ(failure_of(r), (Failure{row.message, row.identifier})) << row.name;
        // The next lines read the error, which exists only in a failed result, and then
        // dereference its cause. Both conditions must therefore stop the test when they do not
        // hold.
        ASSERT_FALSE(r);
        ASSERT_NE(r.error().cause(), nullptr);
        EXPECT_EQ(r.error().cause()->display(), "gather: no acceleration provider registered");
    }
}

}  // namespace
}  // namespace marvex_runtime::testing
