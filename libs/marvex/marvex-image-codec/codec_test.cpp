// The codec layer against images written by Pillow: recognition, layouts, samples equal to Pillow's
// decode, palettes, the allocation limit and refusal of truncated data.
#include <gtest/gtest.h>

#include <cstring>

#include "marvex/marvex-image-codec/codec.hpp"
#include "marvex/marvex-image-codec/pillow_test_support.hpp"

namespace marvex_image_codec {
namespace {

using testing::read_file;
using testing::run_pillow;
using testing::TempFolder;

// Copies out exactly size_bytes bytes of the sample buffer, so a whole image can be compared with
// a file's contents in one EXPECT_EQ. Samples wider than a byte are therefore compared in the byte
// order they have in memory.
std::vector<std::uint8_t> bytes_of(const DecodedImage& image) {
    return {image.data.get(), image.data.get() + image.size_bytes};
}

// Decodes `name` in the folder and checks its layout and that its samples equal `name`.raw, which
// the Python statements wrote with np.asarray(...).tobytes().
void expect_decodes_like_pillow(const TempFolder& d, const std::string& name, PixelLayout layout,
                                std::optional<ImageFileFormat> hint = std::nullopt) {
    // An empty hint leaves the choice of decoder to the signature. A failed ASSERT here returns
    // from this helper only, so the calling test still goes on to its next file; `name` is
    // streamed into each message to tell them apart.
    auto decoded = decode_image(read_file(d / name), hint);
    ASSERT_TRUE(decoded) << name << ": " << decoded.error().message;
    // The layout needs its own check because equal bytes do not prove it: a 4 by 5 image takes 40
    // bytes both as Grey16 and as GreyAlpha8.
    EXPECT_EQ(decoded->layout, layout) << name;
    EXPECT_EQ(bytes_of(*decoded), read_file(d / (name + ".raw"))) << name;
}

TEST(ImageCodec, RecognisesSignatures) {
    // A string_view built from a plain literal ends at its first zero byte. Signatures that
    // contain zeros therefore pass an explicit length below, while the others rely on the
    // terminator.
    auto r = [](std::string_view s) {
        return recognize_format({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    };
    EXPECT_EQ(r("\x89PNG\r\n\x1a\n...."), ImageFileFormat::Png);
    EXPECT_EQ(r("\xff\xd8\xff\xe0"), ImageFileFormat::Jpeg);
    EXPECT_EQ(r("GIF87a"), ImageFileFormat::Gif);
    // RIFF is a container shared by several formats, so the first four bytes cannot decide. The
    // type word at offset 8 does, and the same header with WAVE in that place must give no format.
    EXPECT_EQ(r(std::string_view("RIFF\x10\0\0\0WEBPVP8 ", 16)), ImageFileFormat::WebP);
    EXPECT_EQ(r(std::string_view("RIFF\x10\0\0\0WAVEfmt ", 16)), std::nullopt);
    // TIFF may be written in either byte order: II puts the low byte of the number 42 first, MM
    // puts it last. Both have to be recognised.
    EXPECT_EQ(r(std::string_view("II*\0", 4)), ImageFileFormat::Tiff);
    EXPECT_EQ(r(std::string_view("MM\0*", 4)), ImageFileFormat::Tiff);
    EXPECT_EQ(r("DDS |"), ImageFileFormat::Dds);
    EXPECT_EQ(r("BM6"), ImageFileFormat::Bmp);
    EXPECT_EQ(r(std::string_view("\0\0\1\0\1\0", 6)), ImageFileFormat::Ico);
    EXPECT_EQ(r("#?RADIANCE\n"), ImageFileFormat::Hdr);
    EXPECT_EQ(r("v/1\x01\x02"), ImageFileFormat::OpenExr);
    EXPECT_EQ(r("farbfeld"), ImageFileFormat::Farbfeld);
    // The literal is split because a hex escape takes in every hex digit that follows it; joined
    // up, the f of ftyp would become part of \x1c. The length 12 is four size bytes plus the eight
    // letters.
    EXPECT_EQ(r(std::string_view("\0\0\0\x1c" "ftypavif", 12)), ImageFileFormat::Avif);
    EXPECT_EQ(r("qoif"), ImageFileFormat::Qoi);
    EXPECT_EQ(r("P6\n"), ImageFileFormat::Pnm);
    EXPECT_EQ(r("P7\n"), ImageFileFormat::Pnm);
    // P6 and P7 above are accepted, so this pins the upper end of the digit range: a P followed by
    // just any digit is not enough.
    EXPECT_EQ(r("P8\n"), std::nullopt);
    // Empty input must come back as no format, as must input too short for the longer signatures,
    // such as the five bytes of hello.
    EXPECT_EQ(r(""), std::nullopt);
    EXPECT_EQ(r("hello"), std::nullopt);
}

// Hint words are short lower-case extensions matched exactly. Capitals and media types give
// nullopt, so a caller that holds either must reduce it to the bare lower-case word first.
TEST(ImageCodec, HintWords) {
    EXPECT_EQ(format_from_word("jpe"), ImageFileFormat::Jpeg);
    EXPECT_EQ(format_from_word("ff"), ImageFileFormat::Farbfeld);
    EXPECT_EQ(format_from_word("pam"), ImageFileFormat::Pnm);
    EXPECT_EQ(format_from_word("PNG"), std::nullopt);
    EXPECT_EQ(format_from_word("image/png"), std::nullopt);
}

// Separates two refusals a caller may treat differently: bytes that match no signature are
// Unrecognised, while AVIF is recognised and then refused as Unsupported.
TEST(ImageCodec, UnrecognisedAndAvif) {
    const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    auto none = decode_image(text);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, DecodeErrorKind::Unrecognised);
    EXPECT_EQ(none.error().message, "The image format could not be determined");
    // Sixteen bytes: the four size bytes, ftypavif, and four zeros. The explicit length keeps the
    // zeros, which would otherwise end the string at its very first byte.
    const std::string avif("\0\0\0\x1c" "ftypavif\0\0\0\0", 16);
    auto refused = decode_image({reinterpret_cast<const std::uint8_t*>(avif.data()), avif.size()});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, DecodeErrorKind::Unsupported);
    // A hint does not get round the refusal. Only failure is checked, not its kind, since the
    // bytes are not AVIF either.
    EXPECT_FALSE(decode_image(text, ImageFileFormat::Avif));
}

// Pillow writes each image along with a .raw file of the samples expected from it. The generator
// has a fixed seed, so a failure repeats with the same pixels on the next run.
TEST(ImageCodec, PngLayoutsMatchPillow) {
    TempFolder d;
    // The statements use d, np and Image without defining them, so they depend on run_pillow to
    // supply those names. ASSERT stops the test here if the script fails, since every later read
    // needs its files.
    ASSERT_TRUE(run_pillow(d.path(), R"(
rng = np.random.default_rng(7)
def save(name, arr, mode, **kw):
    im = Image.fromarray(arr, mode) if mode else Image.fromarray(arr)
    im.save(d + '/' + name, **kw)
    open(d + '/' + name + '.raw', 'wb').write(np.asarray(arr).tobytes())
save('grey.png', rng.integers(0, 256, (5, 7), dtype=np.uint8), 'L')
save('la.png', rng.integers(0, 256, (5, 7, 2), dtype=np.uint8), 'LA')
save('rgb.png', rng.integers(0, 256, (6, 4, 3), dtype=np.uint8), 'RGB')
save('rgba.png', rng.integers(0, 256, (3, 9, 4), dtype=np.uint8), 'RGBA')
save('grey16.png', rng.integers(0, 65536, (4, 5), dtype=np.uint16), 'I;16')
save('rgb_interlaced.png', rng.integers(0, 256, (33, 17, 3), dtype=np.uint8), 'RGB', optimize=False)
Image.open(d + '/rgb_interlaced.png').save(d + '/adam7.png', interlace=1)
open(d + '/adam7.png.raw', 'wb').write(open(d + '/rgb_interlaced.png.raw', 'rb').read())
# a palette image with transparency expands to RGBA
p = Image.fromarray(rng.integers(0, 4, (4, 6), dtype=np.uint8), 'P')
p.putpalette([255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9])
p.info['transparency'] = bytes([255, 128, 0, 255])
p.save(d + '/pal.png', transparency=bytes([255, 128, 0, 255]))
open(d + '/pal.png.raw', 'wb').write(np.asarray(p.convert('RGBA')).tobytes())
open(d + '/pal.idx', 'wb').write(np.asarray(p).tobytes())
# a 1-bit image expands to 0 and 255
b = Image.fromarray(rng.integers(0, 2, (3, 10), dtype=np.uint8) * 255, 'L').convert('1')
b.save(d + '/bits.png')
open(d + '/bits.png.raw', 'wb').write(np.asarray(b.convert('L')).tobytes())
)"));
    expect_decodes_like_pillow(d, "grey.png", PixelLayout::Grey8);
    expect_decodes_like_pillow(d, "la.png", PixelLayout::GreyAlpha8);
    expect_decodes_like_pillow(d, "rgb.png", PixelLayout::Rgb8);
    expect_decodes_like_pillow(d, "rgba.png", PixelLayout::Rgba8);
    expect_decodes_like_pillow(d, "grey16.png", PixelLayout::Grey16);
    expect_decodes_like_pillow(d, "adam7.png", PixelLayout::Rgb8);
    // With default options a palette image comes out as colours. Its transparency bytes 255, 128,
    // 0, 255 become the alpha of entries 0 to 3, hence Rgba8 and not Rgb8.
    expect_decodes_like_pillow(d, "pal.png", PixelLayout::Rgba8);
    expect_decodes_like_pillow(d, "bits.png", PixelLayout::Grey8);

    // The same file is decoded again with the palette kept. The samples are then the indices
    // themselves, one byte each under the label Grey8, and the colours move to the colormap.
    DecodeOptions keep;
    keep.palette_indices = true;
    auto indexed = decode_image(read_file(d / "pal.png"), std::nullopt, keep);
    ASSERT_TRUE(indexed);
    EXPECT_EQ(indexed->layout, PixelLayout::Grey8);
    EXPECT_EQ(bytes_of(*indexed), read_file(d / "pal.idx"));
    // ASSERT guards the indexing below. It asks for at least four entries, not exactly four, so a
    // palette padded to a greater length still passes.
    ASSERT_GE(indexed->colormap.size(), 4u);
    EXPECT_EQ(indexed->colormap[0], (PaletteEntry{255, 0, 0, 255}));
    // Colour and alpha come from two separate lists: 0, 255, 0 from the palette and 128 from the
    // second transparency byte.
    EXPECT_EQ(indexed->colormap[1], (PaletteEntry{0, 255, 0, 128}));
    EXPECT_EQ(indexed->colormap[2], (PaletteEntry{0, 0, 255, 0}));
}

// JPEG is lossy, so the expected samples come from Pillow reopening the saved file and not from
// the source array. Exact equality means that the inverse transform, chroma upsampling and colour
// conversion must all round as Pillow's do; a change of decoder or of its settings can break this
// test without any visible difference.
TEST(ImageCodec, JpegMatchesPillow) {
    TempFolder d;
    ASSERT_TRUE(run_pillow(d.path(), R"(
rng = np.random.default_rng(3)
y, x = np.mgrid[0:40, 0:56]
rgb = np.stack([x * 4, y * 6, (x + y) * 2], axis=2).astype(np.uint8)
for name, im in [('rgb.jpg', Image.fromarray(rgb)), ('grey.jpg', Image.fromarray(rgb[:, :, 0])),
                 ('prog.jpg', Image.fromarray(rgb))]:
    im.save(d + '/' + name, quality=90, progressive=(name == 'prog.jpg'))
    open(d + '/' + name + '.raw', 'wb').write(np.asarray(Image.open(d + '/' + name)).tobytes())
)"));
    expect_decodes_like_pillow(d, "rgb.jpg", PixelLayout::Rgb8);
    expect_decodes_like_pillow(d, "grey.jpg", PixelLayout::Grey8);
    // This case alone passes a hint, which covers the hinted route with a file that really is of
    // that format.
    expect_decodes_like_pillow(d, "prog.jpg", PixelLayout::Rgb8, ImageFileFormat::Jpeg);
}

// Random noise barely compresses, so pixel data makes up nearly all of each file and a cut at two
// thirds falls inside it, well after the header.
TEST(ImageCodec, TruncatedPngAndJpegFail) {
    TempFolder d;
    ASSERT_TRUE(run_pillow(d.path(), R"(
rng = np.random.default_rng(5)
a = rng.integers(0, 256, (64, 64, 3), dtype=np.uint8)
Image.fromarray(a).save(d + '/a.png')
Image.fromarray(a).save(d + '/a.jpg', quality=95)
)"));
    for (const char* name : {"a.png", "a.jpg"}) {
        auto bytes = read_file(d / name);
        // The whole file has to decode first; otherwise the failure after the cut could have some
        // other cause.
        ASSERT_TRUE(decode_image(bytes)) << name;
        bytes.resize(bytes.size() * 2 / 3);
        auto cut = decode_image(bytes);
        ASSERT_FALSE(cut) << name;
        EXPECT_EQ(cut.error().kind, DecodeErrorKind::Malformed) << name;
        EXPECT_FALSE(cut.error().message.empty());
    }
}

TEST(ImageCodec, AllocationLimit) {
    TempFolder d;
    ASSERT_TRUE(run_pillow(d.path(), R"(
Image.new('RGB', (100, 100), (1, 2, 3)).save(d + '/a.png')
Image.new('RGB', (100, 100), (1, 2, 3)).save(d + '/a.jpg')
)"));
    DecodeOptions small;
    // The samples take 100 * 100 * 3 = 30000 bytes, so a limit of 29999 falls one byte short and
    // the output buffer alone must trip it.
    small.max_alloc = 100 * 100 * 3 - 1;
    for (const char* name : {"a.png", "a.jpg"}) {
        auto bytes = read_file(d / name);
        auto refused = decode_image(bytes, std::nullopt, small);
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().kind, DecodeErrorKind::Limit) << name;
        EXPECT_EQ(refused.error().message, "Memory limit exceeded");
        DecodeOptions enough;
        // One mebibyte is far above the 30000 bytes of output, so the test does not depend on how
        // much working memory a decoder counts against the limit.
        enough.max_alloc = 1 << 20;
        EXPECT_TRUE(decode_image(bytes, std::nullopt, enough)) << name;
    }
}

// A hint overrides the signature. PNG bytes hinted as JPEG must fail as Malformed, with no silent
// return to the PNG decoder.
TEST(ImageCodec, HintChoosesTheDecoder) {
    TempFolder d;
    ASSERT_TRUE(run_pillow(d.path(), "Image.new('L', (3, 2), 7).save(d + '/a.png')\n"));
    auto bytes = read_file(d / "a.png");
    auto as_jpeg = decode_image(bytes, ImageFileFormat::Jpeg);
    ASSERT_FALSE(as_jpeg);
    EXPECT_EQ(as_jpeg.error().kind, DecodeErrorKind::Malformed);
    auto png = decode_image(bytes, ImageFileFormat::Png);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 3u);
    EXPECT_EQ(png->height, 2u);
}

}  // namespace
}  // namespace marvex_image_codec

namespace marvex_image_codec {
namespace {

// One row of the table below. An empty hint means the signature must be enough to find the
// decoder; `name` also locates the expected samples, in `name`.raw.
struct FormatCase {
    const char* name;
    std::optional<ImageFileFormat> hint;
    PixelLayout layout;
    std::uint32_t width, height;
};

// Every decoded format, against the samples of image_samples.py.
TEST(ImageCodec, EveryFormatDecodes) {
    using F = ImageFileFormat;
    using L = PixelLayout;
    // Only the two TGA rows carry a hint. The layouts pin how each format is widened: pal.tif and
    // pal.bmp lose their indices and become Rgb8, both GIFs become Rgba8, and the HDR and EXR
    // files stay in floating point.
    const FormatCase cases[] = {
        {"a.gif", {}, L::Rgba8, 5, 6},        {"clear.gif", {}, L::Rgba8, 5, 6},   {"rgb.webp", {}, L::Rgb8, 7, 5},
        {"rgba.webp", {}, L::Rgba8, 7, 5},    {"a.ppm", {}, L::Rgb8, 7, 5},        {"a.pgm", {}, L::Grey8, 6, 4},
        {"wide.pgm", {}, L::Grey16, 6, 4},    {"a.pbm", {}, L::Grey8, 11, 3},      {"ascii.pbm", {}, L::Grey8, 3, 2},
        {"ascii.pgm", {}, L::Grey8, 2, 2},    {"ascii.ppm", {}, L::Rgb8, 2, 1},    {"a.pam", {}, L::Rgba8, 7, 5},
        {"rgb.tif", {}, L::Rgb8, 7, 5},       {"rgba.tif", {}, L::Rgba8, 7, 5},    {"grey16.tif", {}, L::Grey16, 6, 4},
        {"pal.tif", {}, L::Rgb8, 5, 6},       {"rgb.tga", F::Tga, L::Rgb8, 7, 5},  {"rle.tga", F::Tga, L::Rgba8, 7, 5},
        {"rgb.bmp", {}, L::Rgb8, 7, 5},       {"pal.bmp", {}, L::Rgb8, 5, 6},      {"rgba.dds", {}, L::Rgba8, 7, 5},
        {"dxt1.dds", {}, L::Rgba8, 8, 8},     {"dxt5.dds", {}, L::Rgba8, 8, 8},    {"png.ico", {}, L::Rgba8, 16, 16},
        {"bmp.ico", {}, L::Rgba8, 16, 16},    {"a.hdr", {}, L::Rgb32F, 5, 3},      {"rgb.exr", {}, L::Rgb32F, 4, 3},
        {"rgba.exr", {}, L::Rgba32F, 4, 3},   {"a.ff", {}, L::Rgba16, 4, 3},       {"rgb.qoi", {}, L::Rgb8, 7, 5},
        {"rgba.qoi", {}, L::Rgba8, 7, 5},
    };
    TempFolder d;
    // write_samples must produce every file named in the table with its .raw partner, so a new row
    // here needs a matching sample there.
    ASSERT_TRUE(run_pillow(d.path(), "image_samples.write_samples(d)\n"));
    for (const FormatCase& c : cases) {
        const auto bytes = read_file(d / c.name);
        auto decoded = decode_image(bytes, c.hint);
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().message;
        EXPECT_EQ(decoded->layout, c.layout) << c.name;
        EXPECT_EQ(decoded->width, c.width) << c.name;
        EXPECT_EQ(decoded->height, c.height) << c.name;
        const auto expected = read_file(d / (std::string(c.name) + ".raw"));
        // NaN compares by its bits: the raw file holds the same float.
        EXPECT_EQ(bytes_of(*decoded), expected) << c.name;
        // Cut short, no decoder gives an image.
        if (bytes.size() > 40) {
            // The cut keeps two thirds, so 120 bytes become 80. The hint is passed again because a
            // TGA without it would fail as Unrecognised, and its decoder would never see the short
            // data.
            const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3);
            auto partial = decode_image(cut, c.hint);
            EXPECT_FALSE(partial) << c.name << " cut short";
        }
    }
    // TGA has no signature.
    EXPECT_EQ(decode_image(read_file(d / "rgb.tga")).error().kind, DecodeErrorKind::Unrecognised);
    auto avif = decode_image(read_file(d / "a.avif"));
    ASSERT_FALSE(avif);
    EXPECT_EQ(avif.error().kind, DecodeErrorKind::Unsupported);
}

// Keeps palette indices for GIF as the PNG test does, but here transparency is a single index and
// not a list of alphas.
TEST(ImageCodec, GifPaletteIndices) {
    TempFolder d;
    ASSERT_TRUE(run_pillow(d.path(), R"(
idx = np.array([[0, 1, 2], [3, 2, 1]], dtype=np.uint8)
p = Image.fromarray(idx, 'P')
p.putpalette([200, 10, 10, 10, 200, 10, 10, 10, 200, 90, 90, 90])
p.save(d + '/a.gif', transparency=2)
open(d + '/a.idx', 'wb').write(idx.tobytes())
)"));
    DecodeOptions keep;
    keep.palette_indices = true;
    auto decoded = decode_image(read_file(d / "a.gif"), std::nullopt, keep);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->layout, PixelLayout::Grey8);
    EXPECT_EQ(bytes_of(*decoded), read_file(d / "a.idx"));
    ASSERT_GE(decoded->colormap.size(), 4u);
    EXPECT_EQ(decoded->colormap[0], (PaletteEntry{200, 10, 10, 255}));
    // Entry 2 was named as transparent, so its alpha is 0 while its colour 10, 10, 200 is kept.
    // Entry 0 stays opaque.
    EXPECT_EQ(decoded->colormap[2], (PaletteEntry{10, 10, 200, 0}));
}

}  // namespace
}  // namespace marvex_image_codec
