// imfilter and filter2 by name: border rules, output sizes, even kernel centres, N-D images and
// kernels, NaN under the footprint, the interior path against a plain reference on random data,
// option grammar and errors, and the device path with the fake provider.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Drives the filter builtins by name and compares values, error texts and provider traffic. The
// two tables hold argument lists as source text: a result row adds the expected value, a failure
// row the expected message and, past the argument-count check, its identifier. The random test
// builds its tensors directly and checks them against a slow two-dimensional reference written
// apart from the filter code. The device tests read the fake provider's call log, so there the
// order of uploads, hook calls and frees is part of what is checked.
constexpr ValueRow kResults[] = {
    {"imfilter", "[1 2 3], [1 1 1]", "[3 6 5]"},
    {"imfilter", "[1 2 3], [1 1 1], 'replicate'", "[4 6 8]"},
    {"imfilter", "[1 2 3], [1 1 1], 'symmetric'", "[5 6 7]"},
    {"imfilter", "[1 2 3], [1 1 1], 'circular'", "[6 6 6]"},
    {"imfilter", "[1 2 3], [1 1 1], 10", "[13 6 15]"},
    {"imfilter", "[1 2 3], [1 1 1], 'fill', 10", "[13 6 15]"},
    {"imfilter", "[1 2 3], [1 1 1], 'fill'", "[3 6 5]"},
    {"imfilter", "[1 2 3], [1 1], 'fill', 'full'", "[1 3 5 3]"},
    {"imfilter", "[1 2 3], [1 1 1], 'replicate', 5", "[8 6 10]"},
    {"imfilter", "[1 2 3], [1 1 1], 5, 'replicate'", "[4 6 8]"},
    {"imfilter", "[1 2 3], [1 1 1], true", "[4 6 6]"},
    {"imfilter", "[1 2 3], [1 1 1], int8(-1)", "[2 6 4]"},
    {"imfilter", "[1 2 3], [1 1], 'FULL'", "[1 3 5 3]"},
    {"imfilter", "[1 2 3], [1 1], 'Valid'", "[3 5]"},
    {"imfilter", "[1 2 3], [1 0]", "[0 1 2]"},
    {"imfilter", "[1 2 3], [1 0], 'CoNv'", "[1 2 3]"},
    {"imfilter", "[1 2 3], [1 0], 'conv', 'corr', 'SAME'", "[0 1 2]"},
    {"imfilter", "[1 2 3 4], [1 0 0 0 0 0 0], 'symmetric'", "[4 3 2 1]"},
    {"imfilter", "[1 3; 2 4], [1 2; 3 4]", "[4 15; 10 29]"},
    {"imfilter", "[1 3; 2 4], [1 2; 3 4], 'conv'", "[1 5; 5 21]"},
    {"imfilter", "[1 3; 2 4], [1 2; 3 4], 'full'", "[4 15 9; 10 29 15; 4 10 4]"},
    {"imfilter", "5, [1 2 3]", "10"},
    {"imfilter", "5, [1 2 3], 'full'", "[15 10 5]"},
    {"imfilter", "ones(2, 2), ones(3, 3), 'valid'", "zeros(0, 0)"},
    {"imfilter", "reshape([1 2 3 4 5 6 7 8 9 10 11 12], 2, 2, 3), ones(2, 2)",
     "reshape([1 3 4 10 5 11 12 26 9 19 20 42], 2, 2, 3)"},
    {"imfilter", "ones(4, 4), ones(3, 3, 1)", "[4 6 6 4; 6 9 9 6; 6 9 9 6; 4 6 6 4]"},
    {"imfilter", "[1 NaN 3], [1 0 0]", "[NaN NaN NaN]"},
    {"imfilter", "[1 2 3], [1 1 1], NaN", "[NaN 6 NaN]"},
    {"imfilter", "logical([1 0 1]), [true true]", "[1 1 1]"},
    {"imfilter", "uint8([1 2 3]), [0.5 0.5]", "[0.5 1.5 2.5]"},
    {"imfilter", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2), ones(1, 1, 2), 'circular'", "reshape([6 8 10 12 6 8 10 12], 2, 2, 2)"},
    {"filter2", "[1 1 1], [1 2 3]", "[3 6 5]"},
    {"filter2", "[1 0], [1 2 3]", "[0 1 2]"},
    {"filter2", "[1 0], [1 2 3], 'conv'", "[1 2 3]"},
    {"filter2", "[1 1], [1 2 3], 'full'", "[1 3 5 3]"},
    {"filter2", "[1 1], [1 2 3], 'Valid'", "[3 5]"},
    {"filter2", "[1 2; 3 4], [1 3; 2 4]", "[4 15; 10 29]"},
    {"filter2", "ones(3), reshape([1 2 3 4 5 6 7 8 9 10 11 12], 2, 2, 3)",
     "reshape([10 10 10 10 26 26 26 26 42 42 42 42], 2, 2, 3)"},
    {"filter2", "2, 5", "10"},
};

// The rows pin the rules down with small numbers. A kernel of length 2 has its centre at index 1,
// so [1 0] over [1 2 3] reads one sample back and gives [0 1 2], while 'conv' reverses the weights
// and gives [1 2 3]. The last border option wins: 'replicate' followed by 5 pads with 5 (5+1+2 =
// 8), but 5 followed by 'replicate' repeats the edge (1+1+2 = 4).
TEST(Filters, Results) {
    expect_named_exact(kResults);
}

// Each output is its taps' products added in tap order from +0.0, with the border rule applied per
// axis: a plain loop over every output and every tap, for random images and kernels whose extents
// put outputs both inside and on every border.
double reference_sample(const std::vector<double>& img, const Shape& d, const std::vector<int64_t>& p, int mode,
                        double fill) {
    // The stride grows by each extent in turn, so the first axis varies fastest, as in the tensors
    // under test.
    uint64_t index = 0, stride = 1;
    for (size_t a = 0; a < d.size(); ++a) {
        const int64_t n = static_cast<int64_t>(d[a]);
        int64_t q = p[a];
        if (q < 0 || q >= n) {
            // The mode numbers are positions in the modes array of the random test: 0 fill, 1
            // replicate, 2 symmetric, 3 circular. One axis outside the image is enough to make the
            // whole sample the fill value.
            if (mode == 0) return fill;
            if (mode == 1) q = q < 0 ? 0 : n - 1;
            if (mode == 2) {
                // Reflection does not repeat the edge sample, so the pattern has period 2n - 2.
                // With n = 4 and q = -2 the remainder is 4, which is past the end and folds back
                // to 6 - 4 = 2.
                const int64_t period = 2 * n - 2;
                // An extent of 1 has period 0, so it must be answered before the remainder is
                // taken. Adding the period and reducing again turns the negative remainder of a
                // negative q into a valid one.
                q = n < 2 ? 0 : ((q % period) + period) % period;
                if (n >= 2 && q >= n) q = period - q;
            }
            // With n = 3, position -1 becomes (-1 + 3) % 3 = 2, the last sample.
            if (mode == 3) q = ((q % n) + n) % n;
        }
        index += static_cast<uint64_t>(q) * stride;
        stride *= d[a];
    }
    return img[index];
}

// Computes the 'same' output size for a correlation in two dimensions; only d[0], d[1], k[0] and
// k[1] drive the loops. Every sample goes through the border rule, with no separate path for the
// interior.
std::vector<double> reference_same(const std::vector<double>& img, const Shape& d, const std::vector<double>& ker,
                                   const Shape& k, int mode, double fill) {
    std::vector<double> out(img.size());
    for (uint64_t j = 0; j < d[1]; ++j) {
        for (uint64_t i = 0; i < d[0]; ++i) {
            double sum = 0.0;
            // The kernel's first axis is the inner loop, which is the tap order of the filter.
            // Swapping the two loops would round the sums differently and break the exact
            // comparison.
            for (uint64_t kj = 0; kj < k[1]; ++kj) {
                for (uint64_t ki = 0; ki < k[0]; ++ki) {
                    // Both terms are made signed before subtracting, because positions before the
                    // image are negative: output 0 with a kernel extent of 5 starts at 0 - 2 = -2,
                    // which would wrap around in unsigned arithmetic.
                    const std::vector<int64_t> p{static_cast<int64_t>(i + ki) - static_cast<int64_t>(k[0] / 2),
                                                 static_cast<int64_t>(j + kj) - static_cast<int64_t>(k[1] / 2)};
                    sum += reference_sample(img, d, p, mode, fill) * ker[ki + kj * k[0]];
                }
            }
            out[i + j * d[0]] = sum;
        }
    }
    return out;
}

// Runs every border mode over four size pairs, with a fixed seed so that a failure can be
// repeated.
TEST(Filters, MatchesThePlainLoopBitForBit) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    const char* modes[] = {"fill", "replicate", "symmetric", "circular"};
    // The sizes reach different stretches of a line. An extent of 37 with 5 taps leaves 33
    // interior outputs, two blocks of 16 and one left over. The 15 x 15 kernel is wider than the 9
    // columns, so each column has taps outside the image. The 1 x 7 kernel needs no border rule
    // along the first axis, and lines of 3 are too short for a block.
    for (const auto& [d, k] : {std::pair(Shape{37, 23}, Shape{5, 4}), std::pair(Shape{40, 9}, Shape{15, 15}),
                               std::pair(Shape{3, 50}, Shape{1, 7}), std::pair(Shape{64, 64}, Shape{3, 3})}) {
        std::vector<double> img(d[0] * d[1]), ker(k[0] * k[1]);
        for (double& x : img) x = u(rng);
        for (double& x : ker) x = u(rng);
        for (int mode = 0; mode < 4; ++mode) {
            // The fill is 0.25 and not zero so that taps outside the image change the sum and a
            // skipped one is noticed.
            const std::vector<double> expected = reference_same(img, d, ker, k, mode, mode == 0 ? 0.25 : 0.0);
            std::vector<Value> args{Value(*make_tensor(img, d)), Value(*make_tensor(ker, k)), str(modes[mode])};
            // Only 'fill' is followed by a number; after another border option a number would
            // switch the call to constant padding.
            if (mode == 0) args.push_back(Value(0.25));
            auto r = call("imfilter", args);
            ASSERT_TRUE(r) << r.error().message;
            // There is no tolerance, so a changed order of additions can fail here even when the
            // result is numerically close.
            EXPECT_EQ(r->as<Tensor>().data.vec(), expected) << modes[mode] << " " << d[0] << "x" << d[1];
        }
    }
}

// Several rows fix which error wins when more than one argument is bad: options are judged before
// inputs, the kernel's type before the image's, and an empty kernel before an empty image. In
// filter2 the kernel is the first argument, so {1} is reported ahead of 'abc'.
constexpr FailureRow kErrors[] = {
    {"imfilter", "[1 2 3]", "expected at least 2 args, got 1"},
    {"imfilter", "[1 2 3], [1 1], 'nearest'",
     "imfilter: invalid option: unknown option 'nearest' (supported: 'same', 'full', 'valid', 'replicate', "
     "'symmetric', 'circular', 'fill', 'conv', 'corr')",
     "Marvex:imfilter:InvalidOption"},
    {"imfilter", "[1 2 3], [1 1], ''",
     "imfilter: invalid option: unknown option '' (supported: 'same', 'full', 'valid', 'replicate', "
     "'symmetric', 'circular', 'fill', 'conv', 'corr')",
     "Marvex:imfilter:InvalidOption"},
    {"imfilter", "[1 2 3], [1 1], [1 2]",
     "imfilter: invalid option: imfilter: expected scalar value, got tensor of size 2", "Marvex:imfilter:InvalidOption"},
    {"imfilter", "[1 2 3], [1 1], [true false]",
     "imfilter: invalid option: imfilter: expected scalar logical value, got array of size 2",
     "Marvex:imfilter:InvalidOption"},
    {"imfilter", "[1 2 3], [1 1], 'fill', {1}", "imfilter: invalid option: expected numeric pad value after 'fill'",
     "Marvex:imfilter:InvalidOption"},
    {"imfilter", "[1 2 3], [1 1], {1}",
     "imfilter: invalid option: unsupported option $({1}); expected string flags or numeric pad values",
     "Marvex:imfilter:InvalidOption"},
    {"imfilter", "'abc', [1 1]",
     "imfilter: invalid input: imfilter: unsupported input type $('abc'); expected numeric or logical values",
     "Marvex:imfilter:InvalidInput"},
    {"imfilter", "'abc', {1}",
     "imfilter: invalid input: imfilter: unsupported input type $({1}); expected numeric or logical values",
     "Marvex:imfilter:InvalidInput"},
    {"imfilter", "'abc', {1}, 'bad'",
     "imfilter: invalid option: unknown option 'bad' (supported: 'same', 'full', 'valid', 'replicate', "
     "'symmetric', 'circular', 'fill', 'conv', 'corr')",
     "Marvex:imfilter:InvalidOption"},
    {"imfilter", "[1 2 3], zeros(0, 0)", "imfilter: invalid input: imfilter: filter must be non-empty along every dimension",
     "Marvex:imfilter:InvalidInput"},
    {"imfilter", "zeros(0, 0), zeros(0, 0)",
     "imfilter: invalid input: imfilter: filter must be non-empty along every dimension",
     "Marvex:imfilter:InvalidInput"},
    {"imfilter", "zeros(0, 5), 1", "imfilter: invalid input: imfilter: image must not have zero-length dimensions",
     "Marvex:imfilter:InvalidInput"},
    {"imfilter", "ones(4, 4), ones(3, 3, 3)",
     "imfilter: invalid input: imfilter: filter dimension 3 is 3, but the image has no corresponding axis",
     "Marvex:imfilter:InvalidInput"},
    {"filter2", "[1 1]", "expected at least 2 args, got 1"},
    {"filter2", "[1 1], [1 2 3], 'replicate'",
     "filter2: invalid option: unknown option 'replicate' (supported: 'same', 'full', 'valid', 'conv', 'corr')",
     "Marvex:filter2:InvalidOption"},
    {"filter2", "[1 1], [1 2 3], 5",
     "filter2: invalid option: unknown option '5' (supported: 'same', 'full', 'valid', 'conv', 'corr')",
     "Marvex:filter2:InvalidOption"},
    {"filter2", "[1 1], [1 2 3], {1}",
     "filter2: invalid option: expected string option ('same', 'full', 'valid', 'conv', 'corr')",
     "Marvex:filter2:InvalidOption"},
    {"filter2", "ones(3, 3, 3), ones(4, 4)",
     "filter2: invalid input: filter2: filter dimension 3 is 3, but the image has no corresponding axis",
     "Marvex:filter2:InvalidInput"},
    {"filter2", "{1}, 'abc'",
     "filter2: invalid input: filter2: unsupported input type $({1}); expected numeric or logical values",
     "Marvex:filter2:InvalidInput"},
};

TEST(Filters, Errors) {
    expect_named_failures(kErrors);
}

// A device image goes to the provider's hook with the options; a host kernel is uploaded for the
// call and released after it, whatever the outcome; a failing hook falls back to the host.
TEST(Filters, DevicePath) {
    ThreadFakeProvider fake;
    // This handle has id 1, the #1 that the logged hook calls name as the image.
    const Value image = Value(fake.upload(1, {{1, 2, 3}, {1, 3}}, {1, 3}));
    auto r = call("imfilter", {image, value_of("[1 1 1]"), str("replicate"), str("full")});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->is<GpuTensorHandle>());
    // The log shows how the options reach the hook: 'replicate' as pad=1, 'full' as shape=1 and
    // correlation as mode=0. The free comes after the hook because the uploaded kernel is needed
    // until then.
    EXPECT_EQ(fake.calls, texts_of("upload [1, 3]; imfilter #1 #1000 fill=0 pad=1 shape=1 mode=0; free #1000"));

    fake.calls.clear();
    fake.fail_on["imfilter"] = 0;
    // filter2 takes the kernel first and the image second, yet it reaches the same hook with the
    // image still in front.
    auto host = call("filter2", {value_of("[1 1 1]"), image, str("conv")});
    ASSERT_TRUE(host) << host.error().message;
    EXPECT_EQ(*host, value_of("[3 6 5]"));
    // The kernel's free is logged although the hook failed, and 'conv' arrives as mode=1.
    EXPECT_EQ(fake.calls, texts_of("upload [1, 3]; imfilter #1 #1002 fill=0 pad=0 shape=0 mode=1; free #1002"));

    // A device kernel with a host image is downloaded and filtered on the host.
    fake.calls.clear();
    const Value kernel = Value(fake.upload(2, {{1, 1}, {1, 2}}, {1, 2}));
    auto mixed = call("imfilter", {value_of("[1 2 3]"), kernel});
    ASSERT_TRUE(mixed);
    // The centre of two taps is the second one, so the outputs are 0+1, 1+2 and 2+3.
    EXPECT_EQ(*mixed, value_of("[1 3 5]"));
    // An empty log shows that a device kernel alone neither uploads the image nor calls the hook.
    EXPECT_TRUE(fake.calls.empty());
}

// With no fake provider installed, the handle cannot be read back. The failure keeps the message
// and identifier of gather and is not wrapped as an imfilter input error.
TEST(Filters, DeviceWithoutProvider) {
    expect_failure("gather", "imfilter", {value_of("gpuhandle([1 3], 0, 7)"), value_of("[1 1]")},
                   "gather: no acceleration provider registered", "Marvex:gather:ProviderUnavailable");
}

}  // namespace
}  // namespace marvex_runtime::testing
