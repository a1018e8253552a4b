// The colour conversions by name: grey, HSV and Lab results at the formula constants for images and
// colormaps of every class, the layout and argument errors with their identifiers, and device inputs.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Tests the colour conversions through their builtin names, mostly from tables whose rows hold a
// builtin, its argument text and the expected value or error. Exact rows and rows within a
// tolerance are kept apart, because the Lab formulas give no short exact decimals. The tests after
// the tables cover what rows express badly: result classes and shapes, agreement between integer
// and double input, the HSV round trip and device handles.
constexpr ValueRow kExact[] = {
    {"rgb2gray", "reshape([1 0 0], 1, 1, 3)", "0.2989"},
    {"rgb2gray", "reshape([1 1 1], 1, 1, 3)", "0.9998999999999999"},
    {"rgb2gray", "uint8(reshape([255 255 255], 1, 1, 3))", "uint8(255)"},
    {"rgb2gray", "uint8(reshape([10 20 30], 1, 1, 3))", "uint8(18)"},
    {"rgb2gray", "uint16(reshape([65535 65535 65535], 1, 1, 3))", "uint16(65528)"},
    {"rgb2gray", "uint8(reshape([NaN 0 0], 1, 1, 3))", "uint8(0)"},
    {"rgb2gray", "reshape([NaN 0 0], 1, 1, 3)", "NaN"},
    {"rgb2gray", "reshape([-1 2 0 0 0 0], 1, 2, 3)", "[-0.2989 0.5978]"},
    {"rgb2gray", "uint8(reshape([255 0 0 255 0 0], 2, 1, 3))", "uint8([76; 150])"},
    {"rgb2gray", "logical(reshape([1 0 0 0 0 0], 1, 2, 3))", "[0.2989 0]"},
    {"gray2rgb", "uint8([1 2 3; 4 5 6])", "uint8(reshape([1 4 2 5 3 6 1 4 2 5 3 6 1 4 2 5 3 6], 2, 3, 3))"},
    {"gray2rgb", "zeros(0, 5)", "zeros(0, 5, 3)"},
    {"gray2rgb", "0.5", "reshape([0.5 0.5 0.5], 1, 1, 3)"},
    {"gray2rgb", "[true false]", "reshape([1 0 1 0 1 0], 1, 2, 3)"},
    {"rgb2hsv", "[1 0 0]", "[0 1 1]"},
    {"rgb2hsv", "[0 0 1]", "[0.6666666666666666 1 1]"},
    {"rgb2hsv", "[0.5 0.5 0.5]", "[0 0 0.5]"},
    {"rgb2hsv", "[0 0 0]", "[0 0 0]"},
    {"rgb2hsv", "uint8([255 0 0])", "[0 1 1]"},
    {"rgb2hsv", "[2 -1 0.5]", "[0.9166666666666666 1 1]"},
    {"rgb2hsv", "[1 1 0; 1 0 1]", "[0.16666666666666666 1 1; 0.8333333333333334 1 1]"},
    {"hsv2rgb", "[0 1 1; 1 1 1; 2 1 1]", "[1 0 0; 1 0 0; 1 0 0]"},
    {"hsv2rgb", "[0.5 1 1; 1.5 1 1; -0.25 1 1]", "[0 1 1; 0 1 1; 0.5 0 1]"},
    {"hsv2rgb", "[0.3 0 0.7; 0.3 NaN 0.7; 0 2 -1]", "[0.7 0.7 0.7; 0.7 0.7 0.7; 0 0 0]"},
    {"hsv2rgb", "uint8([0 255 255])", "[1 0 0]"},
    {"rgb2lab", "[0 0 0]", "[0 0 0]"},
    {"lab2rgb", "[0 0 0]", "[0 0 0]"},
    {"lab2rgb", "[50 NaN 0; NaN 0 0]", "[0 0 0; 0 0 0]"},
};

// The grey weights sum to 0.9999, so uint8 white gives 254.97, rounded to 255, but uint16 white
// gives 65528. In rgb2hsv, [2 -1 0.5] is clamped to [1 0 0.5], whose hue is -0.5 / 6 + 1 =
// 0.91667. In hsv2rgb the hue wraps, so 1.5 equals 0.5 and -0.25 equals 0.75, and a NaN saturation
// acts as 0.
TEST(ColorConversions, ExactAtTheFormulaConstants) {
    expect_named_exact(kExact);
}

// Lab references are given to about four decimals. Out-of-range RGB is clamped, so [2 -1 0] has
// the Lab values of pure red. The uint8 row for lab2rgb shows that Lab input is not divided by
// 255: 100 is read as the lightness 100.
constexpr ValueRow kClose[] = {
    {"rgb2lab", "[1 1 1]", "[100 0 0]"},
    {"rgb2lab", "[1 0 0; 0 1 0; 0 0 1]", "[53.2408 80.0925 67.2032; 87.7347 -86.1827 83.1793; 32.2970 79.1875 -107.8602]"},
    {"rgb2lab", "[0.5 0.5 0.5; 2 -1 0]", "[53.3890 0 0; 53.2408 80.0925 67.2032]"},
    {"lab2rgb", "[100 0 0; 50 0 0]", "[1 1 1; 0.46633 0.46633 0.46633]"},
    {"lab2rgb", "uint8([100 0 0])", "[1 1 1]"},
    {"lab2rgb", "[50 100 -100]", "[0.7044 0 1]"},
    {"rgb2hsv", "[0 1 0]", "[0.333333333333 1 1]"},
};

// The tolerance of 1e-4 covers the digits left off the references, such as 53.2408.
TEST(ColorConversions, LabAndHsvNearTheirReferences) {
    expect_named_close(kClose, 1e-4);
}

// Images and colormaps of every class give the layout of their input, single only from single.
TEST(ColorConversions, ClassesAndLayouts) {
    for (const char* name : {"rgb2hsv", "hsv2rgb", "rgb2lab", "lab2rgb"}) {
        SCOPED_TRACE(name);
        // The empty class name leaves the literal unwrapped, which tests a plain double image.
        for (const std::string cls : {"single", "uint8", "uint16", "", "logical"}) {
            const std::string image = "reshape([1 0 0 1 0.5 0 1 1 0.25 0 0 1], 2, 2, 3)";
            const std::string literal = cls.empty() ? image : cls + "(" + image + ")";
            auto r = call(name, {value_of(literal)});
            // Stops at a failed call, since r is dereferenced on the next line.
            ASSERT_TRUE(r) << literal << ": " << r.error().message;
            const Tensor& t = r->as<Tensor>();
            EXPECT_EQ(t.shape, (Shape{2, 2, 3})) << literal;
            const bool single = cls == "single";
            EXPECT_EQ(t.dtype, single ? NumericDType::F32 : NumericDType::F64) << literal;
            if (single) {
                // Tensor data is held as doubles whatever the class, so a single result must
                // consist of values that survive a trip through float.
                for (double x : t.data) EXPECT_EQ(x, static_cast<double>(static_cast<float>(x))) << literal;
            }
        }
    }
    // rgb2gray is checked apart because it drops the third dimension. Two pixels are used because
    // a single grey pixel would come back as a scalar, and as<Tensor> would not fit. The red plane
    // is [1 0], so the first result is 0.2989 rounded to float.
    auto grey = call("rgb2gray", {value_of("single(reshape([1 0 0 1 0 0], 1, 2, 3))")});
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->as<Tensor>().dtype, NumericDType::F32);
    EXPECT_EQ(grey->as<Tensor>().data[0], static_cast<double>(0.2989f));
}

// Integer classes are read in the unit range: uint8 255 is the double 1.
TEST(ColorConversions, IntegerInputsInTheUnitRange) {
    for (const char* name : {"rgb2lab", "rgb2hsv"}) {
        // 255 / 255 is 1 and 51 / 255 is 0.2, so both calls feed the kernel the same numbers and
        // must agree bit for bit, not just closely.
        auto a = call(name, {value_of("uint8([255 0 0; 0 255 51])")});
        auto b = call(name, {value_of("[1 0 0; 0 1 0.2]")});
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(same_bits(*a, *b)) << name;
    }
}

// A double image in [0, 1] comes back from HSV up to rounding.
TEST(ColorConversions, HsvRoundTrip) {
    // Twelve values in [0, 1] make four pixels. Values outside that range would be clamped on the
    // way and could not come back.
    const Value x = value_of("reshape([0.1 0.9 0.5 0.3 0.2 0.2 0.7 0.4 0.9 0.6 0.5 0.1], 2, 2, 3)");
    auto hsv = call("rgb2hsv", {x});
    ASSERT_TRUE(hsv);
    auto back = call("hsv2rgb", {*hsv});
    ASSERT_TRUE(back);
    EXPECT_TRUE(close_values(*back, x, 1e-12));
}

// The optional fourth field is the identifier; the missing-argument row has none because that
// error is raised without one. An empty or wrongly shaped image is Internal for rgb2gray but
// InvalidInput for the others. [1; 2; 3] fails because a colormap needs three columns, not three
// rows.
constexpr FailureRow kErrors[] = {
    {"rgb2gray", "", "expected at least 1 args, got 0"},
    {"rgb2gray", "reshape([1 0 0], 1, 1, 3), 2", "rgb2gray: too many input arguments", "Marvex:rgb2gray:TooManyInputs"},
    {"rgb2gray", "[1 0 0]", "rgb2gray: expected an MxNx3 RGB image", "Marvex:rgb2gray:Internal"},
    {"rgb2gray", "zeros(0, 4, 3)", "rgb2gray: expected an MxNx3 RGB image", "Marvex:rgb2gray:Internal"},
    {"rgb2gray", "'abc'", "rgb2gray: unsupported input type $('abc'); expected numeric or logical values",
     "Marvex:rgb2gray:InvalidInput"},
    {"gray2rgb", "ones(2, 2, 3)", "gray2rgb: expected an MxN grayscale image", "Marvex:gray2rgb:InvalidInput"},
    {"gray2rgb", "1, 2", "gray2rgb: too many input arguments", "Marvex:gray2rgb:TooManyInputs"},
    {"hsv2rgb", "zeros(0, 3)", "hsv2rgb: colormap must be non-empty", "Marvex:hsv2rgb:InvalidInput"},
    {"hsv2rgb", "zeros(0, 4, 3)", "hsv2rgb: RGB image must be non-empty", "Marvex:hsv2rgb:InvalidInput"},
    {"hsv2rgb", "zeros(4, 0, 3)", "hsv2rgb: RGB image must be non-empty", "Marvex:hsv2rgb:InvalidInput"},
    {"hsv2rgb", "[1; 2; 3]", "hsv2rgb: expected an MxNx3 RGB image or an Nx3 colormap", "Marvex:hsv2rgb:InvalidInput"},
    {"hsv2rgb", "ones(2, 2)", "hsv2rgb: expected an MxNx3 RGB image or an Nx3 colormap", "Marvex:hsv2rgb:InvalidInput"},
    {"hsv2rgb", "ones(2, 2, 4)", "hsv2rgb: expected an MxNx3 RGB image or an Nx3 colormap",
     "Marvex:hsv2rgb:InvalidInput"},
    {"rgb2hsv", "ones(1, 2, 3, 2)", "rgb2hsv: expected an MxNx3 RGB image or an Nx3 colormap",
     "Marvex:rgb2hsv:InvalidInput"},
    {"rgb2lab", "[1; 2; 3]", "rgb2lab: expected an MxNx3 RGB image or an Nx3 colormap", "Marvex:rgb2lab:InvalidInput"},
    {"lab2rgb", "{1}", "lab2rgb: unsupported input type $({1}); expected numeric or logical values",
     "Marvex:lab2rgb:InvalidInput"},
    {"lab2rgb", "[1 2 3], 'x'", "lab2rgb: too many input arguments", "Marvex:lab2rgb:TooManyInputs"},
};

// Besides the layout errors, the table pins the order of checks: an extra argument is refused even
// when the first is a valid colormap.
TEST(ColorConversions, Errors) {
    expect_named_failures(kErrors);
}

// A device image is gathered first; without a provider the gather's own error stands.
TEST(ColorConversions, DeviceInputs) {
    {
        // The fake provider lives only in this inner block, so it is gone before the last check,
        // which needs a thread without one.
        ThreadFakeProvider fake;
        const Value image = Value(fake.upload(1, {{1, 0, 0}, {1, 1, 3}}, {1, 1, 3}));
        auto r = call("rgb2gray", {image});
        ASSERT_TRUE(r);
        // A single grey pixel comes back as a double rather than a 1x1 tensor.
        EXPECT_EQ(r->as<double>(), 0.2989);
    }
    // The error keeps the gather's identifier, because the colour code adds its own only to errors
    // that have none.
    expect_failure("no provider", "rgb2hsv", {value_of("gpuhandle([1 3], 0, 7)")},
                   "gather: no acceleration provider registered", "Marvex:gather:ProviderUnavailable");
}

}  // namespace
}  // namespace marvex_runtime::testing
