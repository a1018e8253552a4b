// im2double, im2uint8, im2uint16 and ind2rgb by name: the per-class rules, scalars and arrays,
// index bases and colormap scaling, and the errors with their identifiers.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing::image_class_test {
namespace {

// Pins the results and errors of the class conversions and of indexed-to-RGB lookup, calling the
// builtins by name with arguments written as source text. Two tables drive most of it: rows of
// builtin, arguments and expected value, and rows of builtin, arguments, message and identifier. A
// separate test covers a single-precision colormap, where the stored values are compared one by
// one.
constexpr ValueRow kClassRules[] = {
    {"im2uint8", "0.5", "uint8(128)"},
    {"im2uint16", "0.5", "uint16(32768)"},
    {"im2uint8", "[-1 NaN -Inf 2 Inf 0.25]", "uint8([0 0 0 255 255 64])"},
    {"im2uint8", "uint16(128)", "uint8(0)"},
    {"im2uint8", "uint16(129)", "uint8(1)"},
    {"im2uint8", "uint16([257 65535])", "uint8([1 255])"},
    {"im2uint16", "uint8([1 255])", "uint16([257 65535])"},
    {"im2uint16", "uint8(255)", "uint16(65535)"},
    {"im2uint8", "int16(-5)", "uint8(0)"},
    {"im2uint8", "int16(300)", "uint8(255)"},
    {"im2uint8", "int8(100)", "uint8(100)"},
    {"im2uint16", "int32(70000)", "uint16(65535)"},
    {"im2uint16", "uint64(18446744073709551615)", "uint16(65535)"},
    {"im2double", "int16(-5)", "-5"},
    {"im2double", "uint8(255)", "1"},
    {"im2double", "uint16(65535)", "1"},
    {"im2double", "[2 NaN -Inf]", "[2 NaN -Inf]"},
    {"im2double", "single([0.5 2])", "[0.5 2]"},
    {"im2double", "uint8([0 51])", "[0 0.2]"},
    {"im2double", "true", "1"},
    {"im2uint8", "true", "uint8(255)"},
    {"im2uint16", "false", "uint16(0)"},
    {"im2uint8", "[true false]", "uint8([255 0])"},
    {"im2double", "[true false]", "[1 0]"},
    {"im2uint8", "[0 0.5 1; 1 0 0.5]", "uint8([0 128 255; 255 0 128])"},
    {"im2uint8", "[0.5]", "uint8(128)"},
    {"im2uint8", "[]", "uint8([])"},
    {"im2uint8", "uint8([3 4])", "uint8([3 4])"},
    {"ind2rgb", "[1 2; 3 1], [0.1 0.2 0.3; 0.4 0.5 0.6; 0.7 0.8 0.9]",
     "reshape([0.1 0.7 0.4 0.1 0.2 0.8 0.5 0.2 0.3 0.9 0.6 0.3], 2, 2, 3)"},
    {"ind2rgb", "uint8([0 1]), [1 0 0; 0 1 0]", "reshape([1 0 0 1 0 0], 1, 2, 3)"},
    {"ind2rgb", "[1.4 1.5], [1 0 0; 0 1 0]", "reshape([1 0 0 1 0 0], 1, 2, 3)"},
    {"ind2rgb", "true, [1 0 0]", "reshape([1 0 0], 1, 1, 3)"},
    {"ind2rgb", "1, uint8([255 0 51])", "reshape([1 0 0.2], 1, 1, 3)"},
    {"ind2rgb", "1, uint16([65535 0 13107])", "reshape([1 0 0.2], 1, 1, 3)"},
    {"ind2rgb", "[], [1 0 0]", "zeros(0, 0, 3)"},
    {"ind2rgb", "[], single([1 0 0])", "single(zeros(0, 0, 3))"},
};

// In the ind2rgb rows, results are stored by columns and then by channel: the index matrix [1 2; 3
// 1] is read as 1, 3, 2, 1, so the red plane is 0.1 0.7 0.4 0.1. Floating indices count from one
// and are rounded, 1.4 to row 1 and 1.5 to row 2, while the uint8 array [0 1] counts from zero.
// Integer colormaps are scaled to the unit range.
TEST(ImageClasses, Rules) {
    // Fractions such as 51 / 255 and 13107 / 65535 equal 0.2 mathematically, and correct rounding
    // gives the same double as the literal 0.2.
    expect_named_exact(kClassRules);
}

// A single colormap gives a single result rounded to single precision.
TEST(ImageClasses, SingleColormap) {
    auto r = call("ind2rgb", {value_of("[1 2]"), value_of("single([0.1 0.2 0.3; 0.4 0.5 0.6])")});
    // The assertion ends the test on failure, so the result is not read as a tensor when the call
    // returned an error.
    ASSERT_TRUE(r) << r.error().message;
    const Tensor& t = r->as<Tensor>();
    EXPECT_EQ(t.dtype, NumericDType::F32);
    EXPECT_EQ(t.shape, (Shape{1, 2, 3}));
    // The shape 1 x 2 x 3 puts the two red values at 0 and 1, green at 2 and 3, blue at 4 and 5;
    // this is the red of the second pixel. Elements are held as doubles even for a single tensor,
    // so the expected value is 0.4f widened, which differs from the double 0.4.
    EXPECT_EQ(t.data[1], static_cast<double>(0.4f));
    EXPECT_EQ(t.data[5], static_cast<double>(0.6f));
}

// A missing argument is reported without an identifier. For bad indices the first one in storage
// order decides the error: [2.6 NaN] reports 2.6, which rounds to row 3 of a two-row map, and [1
// NaN 9] reports the NaN. The message shows the index before rounding, as with 0.4. A scalar
// uint8(0) is out of range here, unlike the zero in a uint8 array.
constexpr FailureRow kErrors[] = {
    {"im2uint8", "", "expected at least 1 args, got 0"},
    {"im2uint8", "0.5, 'indexed'", "im2uint8: too many input arguments", "Marvex:im2uint8:TooManyInputs"},
    {"im2uint8", "'ab'", "im2uint8: unsupported input type: type char", "Marvex:im2uint8:UnsupportedInputType"},
    {"im2uint16", "{1}", "im2uint16: unsupported input type: type cell", "Marvex:im2uint16:UnsupportedInputType"},
    {"im2double", "1+2i", "im2double: unsupported input type: type double", "Marvex:im2double:UnsupportedInputType"},
    {"im2double", "struct('a', 1)", "im2double: unsupported input type: type struct",
     "Marvex:im2double:UnsupportedInputType"},
    {"ind2rgb", "1", "expected at least 2 args, got 1"},
    {"ind2rgb", "1, [1 0 0], 3", "ind2rgb: too many input arguments", "Marvex:ind2rgb:TooManyInputs"},
    {"ind2rgb", "[0 1], [1 0 0; 0 1 0]", "ind2rgb: index is outside the colormap: index 0 is outside the colormap",
     "Marvex:ind2rgb:IndexOutOfRange"},
    {"ind2rgb", "uint8(0), [1 0 0]", "ind2rgb: index is outside the colormap: index 0 is outside the colormap",
     "Marvex:ind2rgb:IndexOutOfRange"},
    {"ind2rgb", "0.4, [1 0 0]", "ind2rgb: index is outside the colormap: index 0.4 is outside the colormap",
     "Marvex:ind2rgb:IndexOutOfRange"},
    {"ind2rgb", "[2.6 NaN], [1 0 0; 0 1 0]",
     "ind2rgb: index is outside the colormap: index 2.6 is outside the colormap", "Marvex:ind2rgb:IndexOutOfRange"},
    {"ind2rgb", "[1 NaN 9], [1 0 0]", "ind2rgb: index values must be finite", "Marvex:ind2rgb:InvalidIndex"},
    {"ind2rgb", "[true false], [1 0 0]", "ind2rgb: index is outside the colormap: index 0 is outside the colormap",
     "Marvex:ind2rgb:IndexOutOfRange"},
    {"ind2rgb", "1, zeros(0, 3)", "ind2rgb: colormap must be non-empty", "Marvex:ind2rgb:InvalidColormap"},
    {"ind2rgb", "1, ones(2, 2, 3)", "ind2rgb: map must be an Nx3 colormap", "Marvex:ind2rgb:InvalidColormap"},
    {"ind2rgb", "1, ones(3, 4)", "ind2rgb: expected an MxNx3 RGB image or an Nx3 colormap",
     "Marvex:ind2rgb:InvalidColormap"},
    {"ind2rgb", "'a', [1 0 0]", "ind2rgb: unsupported input type $('a'); expected numeric or logical values",
     "Marvex:ind2rgb:InvalidInput"},
};

TEST(ImageClasses, Errors) {
    // Messages are part of the expected behaviour along with identifiers, so rewording one in a
    // builtin means updating its row.
    expect_named_failures(kErrors);
}

}  // namespace
}  // namespace marvex_runtime::testing::image_class_test
