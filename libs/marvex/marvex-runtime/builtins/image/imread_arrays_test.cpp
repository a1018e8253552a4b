// imread's arrays bit for bit: PNG of every colour type and depth (plain and interlaced) and JPEG
// (grey, colour, CMYK, progressive), small and large, against the codec's whole-image decode of the
// same bytes placed by the column-major rule; and what a large image costs, read in a child process
// under an address-space limit.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "common/process/testing/shadow_memory.hpp"
#include "marvex/marvex-image-codec/codec.hpp"
#include "marvex/marvex-image-codec/pillow_test_support.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::builtins::image {
namespace {

using namespace marvex_runtime::testing;
using marvex_image_codec::testing::read_file;
using marvex_image_codec::testing::run_pillow;
using marvex_image_codec::testing::TempFolder;
namespace codec = marvex_image_codec;

double sample_at(const codec::DecodedImage& image, std::size_t i) {
    switch (codec::bit_depth(image.layout)) {
        case 8: return image.samples8()[i];
        case 16: return image.samples16()[i];
        default: return image.samples32f()[i];
    }
}

// I[y + x*H + c*H*W] = sample[(y*W + x)*C + c] for the first `count` channels from `first`.
std::vector<double> column_major(const codec::DecodedImage& image, unsigned first, unsigned count) {
    const std::size_t h = image.height, w = image.width, per = codec::channel_count(image.layout);
    std::vector<double> out(h * w * count);
    for (unsigned c = 0; c < count; ++c)
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t y = 0; y < h; ++y) {
                out[y + x * h + c * h * w] = sample_at(image, (y * w + x) * per + first + c);
            }
    return out;
}

// Counts the elements of `t` that differ from `expected` by their bits (NaN included).
std::size_t differences(const Tensor& t, const std::vector<double>& expected) {
    if (t.data.size() != expected.size()) return std::max(t.data.size(), expected.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        wrong += std::memcmp(&t.data[i], &expected[i], sizeof(double)) != 0;
    }
    return wrong;
}

// imread of the file with three outputs against the codec's decode of its bytes.
void expect_arrays_of_decode(const std::filesystem::path& file) {
    const std::string label = file.filename().string();
    auto decoded = codec::decode_image(read_file(file));
    ASSERT_TRUE(decoded) << label << ": " << decoded.error().message;
    auto r = call("imread", {str(file.string())}, 3);
    ASSERT_TRUE(r) << label << ": " << r.error().message;
    const auto& out = r->get_if<OutputList>()->values;
    ASSERT_EQ(out.size(), 3u);
    const Tensor* image = out[0].get_if<Tensor>();
    const Tensor* alpha = out[2].get_if<Tensor>();
    ASSERT_TRUE(image && alpha) << label;
    const std::size_t h = decoded->height, w = decoded->width;
    const unsigned per = codec::channel_count(decoded->layout), colours = per >= 3 ? 3 : 1;
    const NumericDType dtype = codec::is_float(decoded->layout)          ? NumericDType::F32
                               : codec::bit_depth(decoded->layout) == 16 ? NumericDType::U16
                                                                         : NumericDType::U8;
    EXPECT_EQ(image->shape, colours == 1 ? (Shape{h, w}) : (Shape{h, w, 3})) << label;
    EXPECT_EQ(image->dtype, dtype) << label;
    EXPECT_EQ(differences(*image, column_major(*decoded, 0, colours)), 0u) << label;
    if (codec::has_alpha(decoded->layout)) {
        EXPECT_EQ(alpha->shape, (Shape{h, w})) << label;
        EXPECT_EQ(alpha->dtype, dtype) << label;
        EXPECT_EQ(differences(*alpha, column_major(*decoded, per - 1, 1)), 0u) << label;
    } else {
        EXPECT_EQ(alpha->shape, (Shape{0, 0})) << label;
    }
}

TEST(ImreadArrays, PngOfEveryTypeAndDepth) {
    TempFolder d;
    ASSERT_TRUE(run_pillow(d.path(), R"(
image_samples.write_png_samples(d)
image_samples.write_png_samples(d, h=1, w=1, seed=2, prefix='one')
)"));
    for (const char* prefix : {"png", "one"}) {
        for (const char* name : {"g8", "g16", "g8-trns", "g16-trns", "g2", "la8", "la16", "rgb8", "rgb16", "rgb8-trns",
                                 "rgba8", "rgba16", "pal", "pal-trns", "pal4"}) {
            for (const char* interlace : {"", "-i"}) {
                expect_arrays_of_decode(d / (std::string(prefix) + "-" + name + interlace + ".png"));
            }
        }
    }
}

// The large ones are written past the cache, the interlaced ones pixel by pixel.
TEST(ImreadArrays, JpegAndLargeImages) {
    TempFolder d;
    ASSERT_TRUE(run_pillow(d.path(), R"(
image_samples.write_png_samples(d, h=800, w=1100, seed=8, prefix='big', only=['rgba8', 'la16', 'rgb16'])
rng = np.random.default_rng(4)
y, x = np.mgrid[0:1000, 0:1500]
rgb = np.stack([x % 256, y % 256, (x + y) % 256], axis=2) + rng.normal(0, 9, (1000, 1500, 3))
rgb = np.clip(rgb, 0, 255).astype(np.uint8)
Image.fromarray(rgb).save(d + '/big.jpg', quality=90)
Image.fromarray(rgb[:29, :37, 0]).save(d + '/grey.jpg')
Image.fromarray(rgb[:29, :37]).save(d + '/rgb.jpg', subsampling=2)
Image.fromarray(rgb[:29, :37]).save(d + '/prog.jpg', progressive=True)
Image.fromarray(np.concatenate([rgb[:29, :37], rgb[:29, :37, :1]], axis=2), 'CMYK').save(d + '/cmyk.jpg')
)"));
    for (const char* name : {"grey.jpg", "rgb.jpg", "prog.jpg", "cmyk.jpg", "big.jpg", "big-rgba8.png",
                             "big-rgba8-i.png", "big-la16.png", "big-la16-i.png", "big-rgb16.png", "big-rgb16-i.png"}) {
        expect_arrays_of_decode(d / name);
    }
}

std::size_t vm_size_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    }
    return 0;
}

// In a child: imread of `warm` (so that what the first call sets up is in place), then of `path`
// with the address space limited to what the process holds and `room` bytes more. Exits 0 when the
// call gives an array of `result` bytes, or (with `result` 0) fails with `expected`; else reports
// what it got and exits 1.
[[noreturn]] void read_under_limit(const std::string& warm, const std::string& path, std::size_t room,
                                   std::size_t result, const Failure& expected = {}) {
    if (!call("imread", {str(warm)})) std::_Exit(2);
    const rlimit space{vm_size_bytes() + room, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &space) != 0) std::_Exit(3);
    auto r = call("imread", {str(path)});
    if (result > 0) {
        if (r && r->get_if<Tensor>() && r->get_if<Tensor>()->data.size() * sizeof(double) == result) std::_Exit(0);
        std::fprintf(stderr, "imread failed: %s\n", r ? "wrong result" : r.error().message.c_str());
        std::_Exit(1);
    }
    const Failure f = failure_of(r);
    if (f == expected) std::_Exit(0);
    std::fprintf(stderr, "got: %s (%s)\n", f.message.c_str(), f.identifier.value_or("no identifier").c_str());
    std::_Exit(1);
}

// A 6000 x 6000 grey PNG decodes to 36 MB and makes a 288 MB array. The image is read with room for
// the array and 20 MB: less than a whole decoded image held beside it. With less room than the
// array, or than the file, the failure is imread's own error.
TEST(ImreadMemory, TheArrayIsTheOnlyWholeCopy) {
    QV_SKIP_UNDER_SHADOW_MEMORY();
    // Each child starts afresh: a forked one would inherit the free blocks earlier tests left in the
    // heap, room that the limit does not count.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder d;
    ASSERT_TRUE(run_pillow(d.path(), R"(
Image.fromarray(np.tile(np.arange(250, dtype=np.uint8), (6000, 24))).save(d + '/big.png')
Image.new('L', (3, 2), 7).save(d + '/small.png')
open(d + '/junk.png', 'wb').write(bytes(48 << 20))
)"));
    const std::string big = (d / "big.png").string(), small = (d / "small.png").string();
    const std::string junk = (d / "junk.png").string();
    const std::size_t result = std::size_t{6000} * 6000 * sizeof(double);
    const std::size_t margin = std::size_t{20} << 20;
    EXPECT_EXIT(read_under_limit(small, big, result + margin, result), ::testing::ExitedWithCode(0), "");
    const Failure array{"imread: shape materialization error: out of memory for an array of size [6000, 6000]",
                        "Marvex:imread:ShapeError"};
    EXPECT_EXIT(read_under_limit(small, big, result, 0, array), ::testing::ExitedWithCode(0), "");
    const Failure file{"imread: file read error: unable to read '" + junk + "': out of memory",
                       "Marvex:imread:FileReadError"};
    EXPECT_EXIT(read_under_limit(small, junk, std::size_t{16} << 20, 0, file), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace marvex_runtime::builtins::image
