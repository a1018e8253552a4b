// imshow by name: grayscale display limits and colours, truecolour scaling, image files written by
// Pillow (8-bit, 16-bit, grey with alpha, RGBA), and the errors of each argument.
#include <cmath>
#include <limits>

#include "marvex/marvex-image-codec/pillow_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/contour_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/surface_test_support.hpp"

namespace marvex_runtime::testing::plot_ops::imshow_test {
namespace {

using ImshowTest = FreshRegistry;
using marvex_plot::core::Rgba;
using Limits = std::pair<double, double>;
namespace pillow = marvex_image_codec::testing;

// Marks a sample without a value: automatic limits skip it, and it is drawn black.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The class matters even for equal data: {0, 1} is shown over 0 to 1 as double but over 0 to 255
// as uint8.
Value typed(std::vector<double> data, Shape shape, NumericDType dtype) {
    return Value(make_tensor_with_dtype(std::move(data), std::move(shape), dtype).value());
}

// Returns the colour limits of the first surface after one imshow call. A failed call, a figure
// without surfaces and a surface without limits all give nullopt, so any of them fails a
// comparison with expected limits.
std::optional<Limits> limits_after(BuiltinArgs args) {
    {  // each row starts from an empty registry
        // The inner block ends the life of reg before imshow runs, since the builtin works on the
        // same registry.
        auto reg = builtins::plotting::plot_registry();
        *reg = builtins::plotting::PlotRegistry{};
    }
    if (!call("imshow", args)) return std::nullopt;
    const auto s = surfaces_of(1);
    return s.empty() ? std::nullopt : s[0].color_limits;
}

// The grid is column-major: row 1 is 0, -1, NaN and row 2 is 0.25, 2, 1. Grids are indexed by
// column first, so g[1][0] is the -1 in row 1 and g[1][1] is the 2 below it.
TEST_F(ImshowTest, GrayscaleSurfaceAndAxes) {
    ASSERT_TRUE(call("imshow", {grid({0, 0.25, -1, 2, kNaN, 1}, 2, 3)}));
    const auto s = surfaces_of(1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].x_data, (std::vector<double>{1, 2, 3}));
    // Row 1 gets the larger Y value, which puts it at the top when Y grows upwards.
    EXPECT_EQ(s[0].y_data, (std::vector<double>{2, 1})) << "row 1 at the top";
    EXPECT_EQ((*s[0].z_data)[0], (std::vector<double>{0, 0.25}));
    EXPECT_EQ(s[0].color_limits, (Limits{0, 1}));
    EXPECT_EQ(s[0].shading, 3);
    const auto& g = *s[0].color_grid;
    EXPECT_EQ(g[0][1], (Rgba{0.25f, 0.25f, 0.25f, 1}));
    EXPECT_EQ(g[1][0], (Rgba{0, 0, 0, 1})) << "below the low limit";
    EXPECT_EQ(g[1][1], (Rgba{1, 1, 1, 1})) << "above the high limit";
    EXPECT_EQ(g[2][0], (Rgba{0, 0, 0, 1})) << "NaN";
    const auto figure = figure_copy(1);
    const auto axes = axes_of(figure, 0);
    EXPECT_EQ(axes.title, "Image");
    EXPECT_EQ(axes.color_limits, (Limits{0, 1}));
    EXPECT_TRUE(axes.axis_equal);
}

// Without a range the class decides the limits; an empty range takes the smallest and largest
// finite values. Constant data has no width, so the limits are stretched to include 0: 5 gives {0,
// 5} and -2 gives {-2, 0}. All zeros, or no finite value at all, fall back to {0, 1}. A uint8
// scalar gives {0, 1}, unlike a uint8 array.
TEST_F(ImshowTest, DisplayLimits) {
    const struct {
        const char* label;
        std::vector<Value> args;
        Limits expected;
    } cases[] = {
        {"double", {grid({0, 1}, 1, 2)}, {0, 1}},
        {"uint8", {typed({0, 1}, {1, 2}, NumericDType::U8)}, {0, 255}},
        {"uint16", {typed({0, 1}, {1, 2}, NumericDType::U16)}, {0, 65535}},
        {"auto constant 5", {grid({5, 5}, 1, 2), grid({}, 0, 0)}, {0, 5}},
        {"auto constant -2", {grid({-2, -2}, 1, 2), grid({}, 0, 0)}, {-2, 0}},
        {"auto zeros", {grid({0, 0}, 1, 2), grid({}, 0, 0)}, {0, 1}},
        {"auto no finite", {grid({kNaN, INFINITY}, 1, 2), grid({}, 0, 0)}, {0, 1}},
        {"auto with NaN", {grid({1, kNaN, 3}, 1, 3), grid({}, 0, 3)}, {1, 3}},
        {"column range", {grid({0, 1}, 1, 2), grid({2, 4}, 2, 1)}, {2, 4}},
        {"logical", {Value(true)}, {0, 1}},
        {"uint8 scalar", {Value(IntValue::u8(200))}, {0, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(limits_after(c.args), c.expected) << c.label;
}

// Truecolour pixels carry their own colours, so their surface has no limits. 128 in uint8 becomes
// 128 / 255, about 0.50196.
TEST_F(ImshowTest, TruecolourAndHold) {
    ASSERT_TRUE(call("imshow", {typed({255, 128, 0}, {1, 1, 3}, NumericDType::U8)}));
    auto s = surfaces_of(1);
    EXPECT_EQ((*s[0].color_grid)[0][0], (Rgba{1, 0.50196081f, 0, 1}));
    EXPECT_FALSE(s[0].color_limits);

    SetUp();
    ASSERT_TRUE(call("imshow", {grid({0, 1}, 1, 2)}));
    ASSERT_TRUE(call("hold", {str("on")}));
    // The first image set the limits to 0 to 1; this uint8 one widens them to 0 to 255 for the
    // axes and for both surfaces.
    ASSERT_TRUE(call("imshow", {typed({0, 255}, {1, 2}, NumericDType::U8)}));
    // Truecolour data joins the held axes without changing their limits, which the last check
    // confirms.
    ASSERT_TRUE(call("imshow", {typed({2, 0, 0}, {1, 1, 3}, NumericDType::F64)}));
    s = surfaces_of(1);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].color_limits, (Limits{0, 255})) << "the later grayscale limits reach earlier surfaces";
    EXPECT_EQ(s[1].color_limits, (Limits{0, 255}));
    EXPECT_EQ((*s[2].color_grid)[0][0], (Rgba{2, 0, 0, 1})) << "not clamped";
    const auto figure = figure_copy(1);
    EXPECT_EQ(axes_of(figure, 0).color_limits, (Limits{0, 255}));
}

// A range must hold exactly two finite values, the first below the second. Wrong shape or type
// gives the first message, and bad values in a well-shaped range give the second.
TEST_F(ImshowTest, ArgumentErrors) {
    const std::string inv = "Marvex:imshow:InvalidArgument";
    const Value a = grid({0, 1, 0, 1}, 2, 2);
    const Value rgb = typed(std::vector<double>(60, 0.5), {4, 5, 3}, NumericDType::F64);
    const char* range = "imshow: invalid argument: display range must be [] or a two-element numeric vector";
    const char* increasing = "imshow: invalid argument: display range must contain finite increasing limits";
    expect_failure("none", "imshow", {}, "imshow: invalid argument: expected image data or filename", inv);
    expect_failure("three", "imshow", {a, row({0, 1}), num(3)}, "imshow: invalid argument: too many input arguments", inv);
    expect_failure("equal", "imshow", {a, row({2, 2})}, increasing, inv);
    expect_failure("reversed", "imshow", {a, row({3, 1})}, increasing, inv);
    expect_failure("inf", "imshow", {a, row({0, INFINITY})}, increasing, inv);
    expect_failure("scalar", "imshow", {a, num(5)}, range, inv);
    expect_failure("three values", "imshow", {a, row({1, 2, 3})}, range, inv);
    expect_failure("logical", "imshow", {a, Value(true)}, range, inv);
    // A 256 by 3 matrix has the shape of a colormap, but the second argument is read as a display
    // range and nothing else.
    expect_failure("colormap", "imshow", {a, grid(std::vector<double>(768, 0.5), 256, 3)}, range, inv);
    expect_failure("rgb range", "imshow", {rgb, row({0, 1})},
                   "imshow: invalid argument: display ranges are only supported for grayscale image data", inv);
    // Two planes are neither grayscale nor truecolour: the data has 40 values where a 4 by 5 image
    // needs 20.
    expect_failure("two planes", "imshow", {typed(std::vector<double>(40, 0.5), {4, 5, 2}, NumericDType::F64)},
                   "imshow: invalid argument: image data must contain exactly 20 values (4x5)", inv);
    expect_failure("empty", "imshow", {grid({}, 0, 0)}, "imshow: invalid argument: Z must contain at least a 2-D grid", inv);
    // Even an empty range is refused with a filename. The file a.png is not created here, and the
    // error is about the range, not about reading it.
    expect_failure("file range", "imshow", {chars("a.png"), grid({}, 0, 0)},
                   "imshow: invalid argument: display ranges are only supported for numeric image data", inv);
    expect_failure("string array", "imshow", {string_row({"a.png", "b.png"})},
                   "imshow: invalid argument: filename must be a string scalar", inv);
    expect_failure("char rows", "imshow", {Value(make_char_array({'a', 'b', 'c', 'd'}, 2, 2).value())},
                   "imshow: invalid argument: filename must be a character row vector", inv);
    EXPECT_TRUE(call("imshow", {a, grid({}, 0, 3)})) << "any empty range is automatic";
    // A third dimension of 1 still counts as grayscale, since 4 x 5 x 1 is the 20 values expected.
    EXPECT_TRUE(call("imshow", {typed(std::vector<double>(20, 0.5), {4, 5, 1}, NumericDType::F64)}));
}

// Files are written by Pillow, so the decoder is checked against an independent encoder.
TEST_F(ImshowTest, ImageFiles) {
    pillow::TempFolder dir;
    ASSERT_TRUE(pillow::run_pillow(dir.path(),
        "Image.fromarray(np.array([[[255,0,0],[0,255,0],[0,0,255]],[[10,20,30],[40,50,60],[70,80,90]]],"
        " dtype=np.uint8), 'RGB').save(d + '/rgb.png')\n"
        "Image.fromarray(np.array([[[1,2,3,4],[250,251,252,0]]], dtype=np.uint8), 'RGBA').save(d + '/rgba.png')\n"
        "Image.fromarray(np.array([[[100,50],[200,255]]], dtype=np.uint8), 'LA').save(d + '/la.png')\n"
        "Image.fromarray(np.array([[0, 32896, 65535]], dtype=np.uint16)).save(d + '/g16.png')\n"
        "Image.fromarray(np.zeros((2,2,3), dtype=np.uint8)).save(d + '/a.jpg', quality=95)\n"
        "open(d + '/junk.png', 'wb').write(b'not an image at all')\n"));
    // Shows one file and returns the colours of the newest surface, indexed by column and then
    // row. The empty result keeps back() from being called on an empty list.
    auto colours = [&](std::string_view name) {
        const auto r = call("imshow", {chars((dir / name).string())});
        EXPECT_TRUE(r) << failure_of(r);
        const auto s = surfaces_of(1);
        return s.empty() ? std::vector<std::vector<Rgba>>{} : *s.back().color_grid;
    };
    // Divides in double and rounds to float at the end, which fixes the exact values that the
    // decoded colours must equal.
    auto c = [](int r, int g, int b, int a) {
        return Rgba{static_cast<float>(r / 255.0), static_cast<float>(g / 255.0), static_cast<float>(b / 255.0),
                    static_cast<float>(a / 255.0)};
    };
    const auto rgb = colours("rgb.png");  // width 3, height 2: 3 columns of 2 colours
    ASSERT_EQ(rgb.size(), 3u);
    EXPECT_EQ(rgb[0][0], c(255, 0, 0, 255)) << "top-left pixel";
    // Index [2][1] is the third column of the second row, the last pixel written.
    EXPECT_EQ(rgb[2][1], c(70, 80, 90, 255));
    EXPECT_EQ(surfaces_of(1).back().y_data, (std::vector<double>{2, 1}));
    const auto rgba = colours("rgba.png");
    EXPECT_EQ(rgba[1][0], c(250, 251, 252, 0));
    const auto la = colours("la.png");
    // Grey with alpha is spread over red, green and blue, so (100, 50) becomes (100, 100, 100,
    // 50).
    EXPECT_EQ(la[0][0], c(100, 100, 100, 50));
    EXPECT_EQ(la[1][0], c(200, 200, 200, 255));
    const auto g16 = colours("g16.png");
    // 32896 is 128 * 257, so it maps to 128 whether the sample is divided by 257 or its high byte
    // is taken.
    EXPECT_EQ(g16[1][0], c(128, 128, 128, 255)) << "16-bit samples to 8 bits";
    EXPECT_EQ(g16[2][0], c(255, 255, 255, 255));
    // JPEG is lossy, so the number of columns is compared and the colours are not.
    EXPECT_EQ(colours("a.jpg").size(), 2u);

    const std::string inv = "Marvex:imshow:InvalidArgument";
    // The text after the opening bracket is the reason for the failure and is left out of the
    // comparison.
    const auto missing = failure_of(call("imshow", {chars((dir / "missing.png").string())}));
    EXPECT_TRUE(missing.message.starts_with("imshow: invalid argument: unable to read image file '" +
                                            (dir / "missing.png").string() + "' (")) << missing.message;
    // This file can be read but is not an image, so the error is about decoding rather than
    // reading.
    const auto junk = failure_of(call("imshow", {chars((dir / "junk.png").string())}));
    EXPECT_TRUE(junk.message.starts_with("imshow: invalid argument: unable to decode image file '")) << junk.message;
    EXPECT_EQ(junk.identifier, inv);
}

TEST_F(ImshowTest, OversizedImageIsRefusedBeforeDecoding) {
    // A PNG header announcing 60000 by 60000 RGBA pixels (about 14 GB decoded) and nothing else.
    pillow::TempFolder dir;
    // The chunks carry correct lengths and checksums, so the header itself is well formed and the
    // announced size is what stands out. The image data is an empty zlib stream, far short of the
    // 60000 rows.
    ASSERT_TRUE(pillow::run_pillow(dir.path(),
        "import struct, zlib\n"
        "ihdr = struct.pack('>IIBBBBB', 60000, 60000, 8, 6, 0, 0, 0)\n"
        "chunk = lambda t, b: struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b))\n"
        "open(d + '/huge.png', 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', ihdr) + "
        "chunk(b'IDAT', zlib.compress(b'')) + chunk(b'IEND', b''))\n"));
    // Draws a small image first, so that the revision of figure 1 can show that the refused file
    // changed nothing.
    ASSERT_TRUE(call("imshow", {grid({0, 1}, 1, 2)}));
    const auto before = revision_of(1);
    const auto r = failure_of(call("imshow", {chars((dir / "huge.png").string())}));
    EXPECT_TRUE(r.message.starts_with("imshow: invalid argument: unable to decode image file '")) << r.message;
    EXPECT_EQ(revision_of(1), before);
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops::imshow_test
