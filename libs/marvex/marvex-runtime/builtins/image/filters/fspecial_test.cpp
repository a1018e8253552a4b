// fspecial by name: every kernel type with its defaults and parameters, the checks in their order,
// and the device request with the fake provider.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "common/logging/log.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing::fspecial_test {
namespace {

constexpr ValueRow kExact[] = {
    {"fspecial", "'Average'", "repmat(0.1111111111111111, 3, 3)"},
    {"fspecial", "\"AVERAGE\", [2 4]", "repmat(0.125, 2, 4)"},
    {"fspecial", "'average', int8(2)", "repmat(0.25, 2, 2)"},
    {"fspecial", "'average', 1", "[1]"},
    {"fspecial", "'gaussian', 2", "repmat(0.25, 2, 2)"},
    {"fspecial", "'disk', 0", "[1]"},
    {"fspecial", "'disk', 0.5", "[0 0 0; 0 1 0; 0 0 0]"},
    {"fspecial", "'laplacian', 0", "[0 1 0; 1 -4 1; 0 1 0]"},
    {"fspecial", "'prewitt'", "[1 1 1; 0 0 0; -1 -1 -1]"},
    {"fspecial", "'sobel'", "[1 2 1; 0 0 0; -1 -2 -1]"},
    {"fspecial", "'motion', 1, 30", "[1]"},
    {"fspecial", "'motion', 1, -170", "[1]"},
};

TEST(Fspecial, ExactKernels) {
    expect_named_exact(kExact);
}

// References rounded to six decimals. The default gaussian fits sigma 0.5: an edge cell is exp(-2)
// times the centre, 0.135335 · 0.619347 = 0.083820. The default laplacian fits alpha 0.2: the
// centre is -4/1.2 = -3.333333 and a corner 0.2/1.2 = 0.166667. The default motion row holds 1/17
// once and 2/17 eight times, which adds up to 1.
constexpr ValueRow kClose[] = {
    {"fspecial", "'gaussian'",
     "[0.011344 0.083820 0.011344; 0.083820 0.619347 0.083820; 0.011344 0.083820 0.011344]"},
    {"fspecial", "'disk', 1",
     "[0.025079 0.145344 0.025079; 0.145344 0.318310 0.145344; 0.025079 0.145344 0.025079]"},
    {"fspecial", "'laplacian'", "[0.166667 0.666667 0.166667; 0.666667 -3.333333 0.666667; 0.166667 0.666667 0.166667]"},
    {"fspecial", "'unsharp', 0", "[0 -1 0; -1 5 -1; 0 -1 0]"},
    {"fspecial", "'motion', 2, 0", "[0 0 0; 0.066667 0.466667 0.466667; 0 0 0]"},
    {"fspecial", "'motion'",
     "[0 0 0 0 0 0 0 0 0; 0 0 0 0 0 0 0 0 0; 0 0 0 0 0 0 0 0 0; 0 0 0 0 0 0 0 0 0; "
     "0.058824 0.117647 0.117647 0.117647 0.117647 0.117647 0.117647 0.117647 0.117647; "
     "0 0 0 0 0 0 0 0 0; 0 0 0 0 0 0 0 0 0; 0 0 0 0 0 0 0 0 0; 0 0 0 0 0 0 0 0 0]"},
};

TEST(Fspecial, KernelsNearTheirReferences) {
    // Rounding to six decimals can move a reference by up to 5e-7, so a tolerance much below 1e-6
    // would reject correct kernels.
    expect_named_close(kClose, 1e-6);
}

// Adds the cells in storage order without compensation, so rounding errors build up and callers
// compare with a tolerance instead of equality.
double sum(const Tensor& t) {
    double s = 0;
    for (double x : t.data) s += x;
    return s;
}

// Larger kernels are checked by properties that must hold, such as shape, sum and symmetry,
// instead of by listing their cells.
TEST(Fspecial, ShapesAndSums) {
    auto log = call("fspecial", {str("log")});
    // ASSERT ends the test here on failure, before the result is dereferenced below.
    ASSERT_TRUE(log);
    EXPECT_EQ(log->as<Tensor>().shape, (Shape{5, 5}));
    // A Laplacian of Gaussian must add up to zero, otherwise it would respond to a flat image.
    EXPECT_NEAR(sum(log->as<Tensor>()), 0.0, 1e-12);
    // Storage is column-major, so index 12 = 2 + 5 · 2 is row 2, column 2: the centre of the 5 by
    // 5 kernel.
    EXPECT_NEAR(log->as<Tensor>().data[12], -3.12247, 1e-5);

    auto disk = call("fspecial", {str("disk")});
    ASSERT_TRUE(disk);
    const Tensor& d = disk->as<Tensor>();
    // This has to be ASSERT, since the loop below indexes 121 cells and would run past the data of
    // a smaller kernel. The side 11 = 2 · 5 + 1 fits a default radius of 5, as the 3 by 3 kernel
    // of radius 1 fits 2 · 1 + 1.
    ASSERT_EQ(d.shape, (Shape{11, 11}));
    EXPECT_NEAR(sum(d), 1.0, 1e-12);
    // Compares each cell with its mirror across the diagonal: r + 11 · c against c + 11 · r.
    for (uint64_t r = 0; r < 11; ++r)
        for (uint64_t c = 0; c < 11; ++c) EXPECT_NEAR(d.data[r + 11 * c], d.data[c + 11 * r], 1e-15);

    auto motion = call("fspecial", {str("motion"), Value(2.0)});
    ASSERT_TRUE(motion);
    EXPECT_EQ(motion->as<Tensor>().shape, (Shape{3, 3}));
    // A NaN angle is not refused, unlike a NaN sigma, radius or alpha in kErrors; it spreads into
    // every cell of the kernel.
    auto nan = call("fspecial", {str("motion"), Value(3.0), Value(std::nan(""))});
    ASSERT_TRUE(nan);
    for (double x : nan->as<Tensor>().data) EXPECT_TRUE(std::isnan(x));
}

// Each row gives the builtin, arguments, message and, except for the missing-argument row, the
// identifier. Several rows fix which check speaks first: a motion length of -2 is also below 1,
// yet the sign message wins over the one that 0.4 gets. Two lengths of 2^32 multiply to 2^64, one
// more than a 64-bit count can hold. [0.5] and true show that alpha takes neither a bracketed
// value nor a logical.
constexpr FailureRow kErrors[] = {
    {"fspecial", "", "expected at least 1 args, got 0"},
    {"fspecial", "3", "fspecial: invalid argument: first argument must be a string filter name",
     "Marvex:fspecial:InvalidArgument"},
    {"fspecial", "['ab'; 'cd']", "fspecial: invalid argument: first argument must be a string filter name",
     "Marvex:fspecial:InvalidArgument"},
    {"fspecial", "'box'", "fspecial: filter type 'box' is not supported", "Marvex:fspecial:InvalidArgument"},
    {"fspecial", "'prewitt', 3", "fspecial: 'prewitt' expects exactly 0 arguments", "Marvex:fspecial:InvalidArgument"},
    {"fspecial", "'Gaussian', 3, 1, 2", "fspecial: 'gaussian' expects between 0 and 2 arguments",
     "Marvex:fspecial:InvalidArgument"},
    {"fspecial", "'average', 2.5", "fspecial: dimensions must be integers", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'average', -1", "fspecial: dimensions must be non-negative", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'average', Inf", "fspecial: dimensions must be finite", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'average', [3 0]", "fspecial: LENGTHS must be positive integers", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'average', 0", "fspecial: LENGTHS must be positive integers", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'average', [1 2 3]", "fspecial: LENGTHS must be a scalar or two-element vector",
     "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'average', [4294967296 4294967296]", "fspecial: LENGTHS are too large",
     "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'average', 'x'", "fspecial: LENGTHS must be positive integers", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'gaussian', 0", "fspecial: gaussian generation failed (degenerate sigma)",
     "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'log', 0", "fspecial: failed to normalise Laplacian of Gaussian", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'gaussian', [0 3]", "fspecial: LENGTHS must be positive integers for gaussian",
     "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'gaussian', 3, 0", "fspecial: SIGMA must be positive", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'gaussian', 3, NaN", "fspecial: SIGMA must be a positive scalar", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'gaussian', 1e18", "fspecial: kernel is too large", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'log', [1 2 3]", "fspecial: log lengths must be a scalar or two-element vector",
     "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'disk', 1e-9", "fspecial: radius is too small", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'disk', NaN", "fspecial: RADIUS must be a non-negative scalar", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'disk', -1", "fspecial: RADIUS must be non-negative", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'laplacian', 1.5", "fspecial: ALPHA must be between 0 and 1", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'unsharp', NaN", "fspecial: ALPHA must be between 0 and 1", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'laplacian', [0.5]", "fspecial: ALPHA must be a scalar", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'unsharp', true", "fspecial: ALPHA must be a scalar", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'motion', 0.4", "fspecial: LENGTH must be at least 1", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'motion', -2", "fspecial: LENGTH must be positive", "Marvex:fspecial:InvalidInput"},
    {"fspecial", "'motion', 3, 'x'", "fspecial: ANGLE must be a scalar", "Marvex:fspecial:InvalidInput"},
};

TEST(Fspecial, Errors) {
    expect_named_failures(kErrors);
}

// With the switch on, the six device kinds ask the provider and return its array; a failing hook
// logs one warning and returns the host kernel; the others never ask.
TEST(Fspecial, DeviceRequests) {
    ::setenv("MARVEX_ACCEL_FSPECIAL_DEVICE", "TRUE", 1);
    // No fake provider exists yet, so even with the switch on the kernel has to come back as a
    // host tensor.
    auto host_only = call("fspecial", {str("sobel")});
    ASSERT_TRUE(host_only);
    EXPECT_TRUE(host_only->is<Tensor>());
    {
        // Lives until the end of the inner block, and its call log and failure table are shared by
        // all the steps in it.
        ThreadFakeProvider fake;
        auto g = call("fspecial", {str("gaussian"), value_of("[2 3]"), Value(0.75)});
        ASSERT_TRUE(g) << g.error().message;
        EXPECT_EQ(g->as<GpuTensorHandle>().shape, (Shape{2, 3}));
        ASSERT_TRUE(call("fspecial", {str("unsharp"), Value(0.5)}));
        ASSERT_TRUE(call("fspecial", {str("disk")}));
        ASSERT_TRUE(call("fspecial", {str("average")}));
        // The log keeps the order of the calls, and disk leaves no entry between unsharp and
        // average. Parameters that a kind does not use arrive as 0, as the sizes of unsharp do,
        // while average arrives with its default 3 by 3 already filled in.
        EXPECT_EQ(fake.calls, texts_of("fspecial 2 2 3 sigma=0.75 alpha=0; fspecial 8 0 0 sigma=0 alpha=0.5; "
                                       "fspecial 0 3 3 sigma=0 alpha=0"));

        fake.fail_on["fspecial"] = 0;
        // Declared before the listener, which captures it by reference and appends to it.
        std::vector<std::string> lines;
        const int listener = qv::log::add_listener([&](qv::log::Level, std::string_view target, std::string_view m) {
            // Other targets are skipped so that unrelated log lines cannot upset the count below.
            // The text is copied into a string because the view need not outlive the callback.
            if (target == "marvex_runtime::builtins::image::filters::fspecial") lines.emplace_back(m);
        });
        auto fallback = call("fspecial", {str("prewitt")});
        // Removed before the assertions: a failing ASSERT returns from the test at once and would
        // leave a registered listener pointing at a destroyed vector.
        qv::log::remove_listener(listener);
        ASSERT_TRUE(fallback);
        EXPECT_EQ(*fallback, value_of("[1 1 1; 0 0 0; -1 -1 -1]"));
        // ASSERT again, because the next check reads lines[0].
        ASSERT_EQ(lines.size(), 1u);
        // Only the prefix is compared; what follows the colon is left open.
        EXPECT_TRUE(lines[0].starts_with("fspecial: provider hook unavailable, falling back to host path: "))
            << lines[0];

        ::setenv("MARVEX_ACCEL_FSPECIAL_DEVICE", "0", 1);
        // Drops the entries of the earlier calls, so that an empty log afterwards speaks for the
        // sobel call alone. The provider is still in place here; what has changed is the switch.
        fake.calls.clear();
        ASSERT_TRUE(call("fspecial", {str("sobel")}));
        EXPECT_TRUE(fake.calls.empty());
    }
    ::unsetenv("MARVEX_ACCEL_FSPECIAL_DEVICE");
}

}  // namespace
}  // namespace marvex_runtime::testing::fspecial_test
