// The row decode: PNG of every colour type, depth and size, plain and interlaced, and JPEG of every
// sampling, progressive and CMYK, band by band into a recording sink, against the samples the files
// were written from (PNG) and TurboJPEG's whole-image decode (JPEG), with the same errors and limits;
// the formats decoded whole hand their image over unchanged.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cstring>

#include "marvex/marvex-image-codec/codec.hpp"
#include "marvex/marvex-image-codec/pillow_test_support.hpp"

namespace marvex_image_codec::codec_rows_test {
namespace {

using testing::read_file;
using testing::run_pillow;
using testing::TempFolder;

std::size_t pixel_bytes(PixelLayout layout) { return channel_count(layout) * bytes_per_sample(layout); }

// Assembles the bands into an interleaved image and counts how often each pixel came.
class RecordingSink final : public RowSink {
public:
    // Passing false makes begin refuse the image after recording the call, which lets a test check
    // that no band follows.
    explicit RecordingSink(bool accept = true) : accept_(accept) {}

    bool begin(const ImageHeader& header) override {
        ++begins;
        this->header = header;
        // The header's span is valid only until the decode returns, so the entries are copied for
        // checks made afterwards. Tests should read this copy and not header.colormap.
        colormap.assign(header.colormap.begin(), header.colormap.end());
        samples.assign(std::size_t{header.width} * header.height * pixel_bytes(header.layout), 0);
        // One counter for each pixel, all starting at zero, so a pixel that never arrives stays
        // distinguishable from one whose samples happen to be zero.
        seen.assign(std::size_t{header.width} * header.height, 0);
        return accept_;
    }

    void rows(const RowBand& band) override {
        ++bands;
        // Measured in bytes including any row padding, because the tests compare it with the 4 MiB
        // bound on a band.
        largest_band = std::max(largest_band, band.rows * band.stride);
        const std::size_t pixel = pixel_bytes(header.layout);
        for (std::uint32_t r = 0; r < band.rows; ++r) {
            for (std::uint32_t i = 0; i < band.columns; ++i) {
                const std::size_t y = band.first_row + std::size_t{r} * band.row_step;
                const std::size_t x = band.first_column + std::size_t{i} * band.column_step;
                // A stray pixel is counted and skipped, not written, so a faulty decoder shows up
                // as a failed expectation instead of corrupting the test's memory.
                if (y >= header.height || x >= header.width) {
                    ++outside;
                    continue;
                }
                ++seen[y * header.width + x];
                std::memcpy(samples.data() + (y * header.width + x) * pixel, band.samples + r * band.stride + i * pixel,
                            pixel);
            }
        }
    }

    // Every pixel came once, none outside the image.
    bool covered_once() const {
        // A count of 0 means a missing pixel and 2 a repeated one, and either fails. For an image
        // without pixels the check holds trivially.
        return outside == 0 && std::all_of(seen.begin(), seen.end(), [](std::uint8_t n) { return n == 1; });
    }

    int begins = 0;
    int bands = 0;
    std::size_t largest_band = 0;
    std::size_t outside = 0;
    ImageHeader header;
    std::vector<PaletteEntry> colormap;
    std::vector<std::uint8_t> samples;
    std::vector<std::uint8_t> seen;

private:
    bool accept_;
};

std::vector<std::uint8_t> bytes_of(const DecodedImage& image) {
    return {image.data.get(), image.data.get() + image.size_bytes};
}

// Both decodes of `bytes`: the row decode into a recording sink and the whole image, which must
// agree with each other and with `expected` in layout and samples.
void expect_decodes(const std::string& label, const std::vector<std::uint8_t>& bytes, PixelLayout layout,
                    const std::vector<std::uint8_t>& expected, const DecodeOptions& options = {},
                    std::optional<ImageFileFormat> hint = std::nullopt) {
    // A fresh sink for each call keeps the counts below tied to this one decode.
    RecordingSink sink;
    auto streamed = decode_image_rows(bytes, sink, hint, options);
    // A fatal assertion returns from this helper only, so a caller's loop goes on to its next
    // file; the label tells which file failed.
    ASSERT_TRUE(streamed) << label << ": " << streamed.error().message;
    EXPECT_EQ(sink.begins, 1) << label;
    EXPECT_EQ(sink.header.layout, layout) << label;
    EXPECT_TRUE(sink.covered_once()) << label;
    // Comparing the vectors also compares their lengths, so a wrong width or height that changes
    // the pixel count fails here as well.
    EXPECT_EQ(sink.samples, expected) << label;
    auto whole = decode_image(bytes, hint, options);
    ASSERT_TRUE(whole) << label << ": " << whole.error().message;
    EXPECT_EQ(whole->layout, layout) << label;
    EXPECT_EQ(whole->width, sink.header.width) << label;
    EXPECT_EQ(whole->height, sink.header.height) << label;
    EXPECT_EQ(bytes_of(*whole), expected) << label;
    EXPECT_EQ(whole->colormap, sink.colormap) << label;
}

struct PngCase {
    const char* name;
    PixelLayout layout;
};

// The name is the middle part of the sample's file name, and the layout is what default options
// must yield. Names with -trns expect a layout with alpha, and the palette cases expect expanded
// colours; PaletteIndicesKeepTheColormap covers the kept indices.
constexpr PngCase kPngCases[] = {
    {"g8", PixelLayout::Grey8},           {"g16", PixelLayout::Grey16},
    {"g8-trns", PixelLayout::GreyAlpha8}, {"g16-trns", PixelLayout::GreyAlpha16},
    {"g2", PixelLayout::Grey8},           {"la8", PixelLayout::GreyAlpha8},
    {"la16", PixelLayout::GreyAlpha16},   {"rgb8", PixelLayout::Rgb8},
    {"rgb16", PixelLayout::Rgb16},        {"rgb8-trns", PixelLayout::Rgba8},
    {"rgba8", PixelLayout::Rgba8},        {"rgba16", PixelLayout::Rgba16},
    {"pal", PixelLayout::Rgb8},           {"pal-trns", PixelLayout::Rgba8},
    {"pal4", PixelLayout::Rgb8},
};

// Sizes whose Adam7 passes are partly empty (one row, one column, one pixel) beside a plain one.
constexpr const char* kPngSizes[] = {"png", "one", "col", "row", "small"};

// A suite's sample files, written once by `Self::kScript` into a folder kept for the suite.
template <class Self>
class SampleFiles : public ::testing::Test {
protected:
    // GoogleTest runs this once before the suite's first test, so the Python script is not started
    // again for each test. The tests must treat the files as read-only.
    static void SetUpTestSuite() {
        folder = new TempFolder();
        ASSERT_TRUE(run_pillow(folder->path(), Self::kScript));
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    static std::vector<std::uint8_t> file(const std::string& name) { return read_file(*folder / name); }
    // Each Self instantiates its own copy of this static, so the PNG and JPEG suites have separate
    // folders and cannot overwrite each other's files.
    static inline TempFolder* folder = nullptr;
};

struct PngRows : SampleFiles<PngRows> {
    // Runs inside run_pillow, which has to supply names such as image_samples and d. The prefix is
    // the first part of each file name and must match kPngSizes; the call without one writes the
    // "png" files.
    static constexpr const char* kScript = R"(
image_samples.write_png_samples(d)
image_samples.write_png_samples(d, h=1, w=1, seed=2, prefix='one')
image_samples.write_png_samples(d, h=6, w=1, seed=3, prefix='col')
image_samples.write_png_samples(d, h=1, w=6, seed=4, prefix='row')
image_samples.write_png_samples(d, h=3, w=2, seed=5, prefix='small')
# taller than a band of rows, plain and interlaced
image_samples.write_png_samples(d, h=1100, w=600, seed=6, prefix='tall', only=['rgba16', 'g8'])
)";
};

TEST_F(PngRows, EveryTypeDepthAndSizeMatchesItsSamples) {
    for (const char* size : kPngSizes) {
        for (const PngCase& c : kPngCases) {
            // Five sizes, fifteen cases and two interlace forms make 150 files. One of them is
            // "col-rgb8-i.png", whose expected samples are in "col-rgb8-i.png.raw".
            for (const char* interlace : {"", "-i"}) {
                const std::string name = std::string(size) + "-" + c.name + interlace + ".png";
                expect_decodes(name, file(name), c.layout, file(name + ".raw"));
            }
        }
    }
}

TEST_F(PngRows, PaletteIndicesKeepTheColormap) {
    DecodeOptions keep;
    keep.palette_indices = true;
    for (const char* name :
         {"png-pal", "png-pal-i", "png-pal-trns", "png-pal-trns-i", "png-pal4", "png-pal4-i", "one-pal-i"}) {
        const std::string base(name);
        // With indices kept, the layout is Grey8 whatever the palette's own colours or
        // transparency, and the .idx file holds the expected index of each pixel.
        expect_decodes(base, file(base + ".png"), PixelLayout::Grey8, file(base + ".idx"), keep);
        // expect_decodes keeps its sink to itself and only compares the two colormaps with each
        // other, so a second decode is needed to check the entries against the file.
        RecordingSink sink;
        ASSERT_TRUE(decode_image_rows(file(base + ".png"), sink, std::nullopt, keep));
        const auto map = file(base + ".map");
        // The .map file holds four bytes for each entry in the order r, g, b, a, so entry 2 starts
        // at byte 8. The fatal check on the size keeps the loop below inside both arrays.
        ASSERT_EQ(sink.colormap.size() * 4, map.size()) << base;
        for (std::size_t i = 0; i < sink.colormap.size(); ++i) {
            const PaletteEntry entry{map[i * 4], map[i * 4 + 1], map[i * 4 + 2], map[i * 4 + 3]};
            EXPECT_EQ(sink.colormap[i], entry) << base;
        }
    }
}

TEST_F(PngRows, TallImagesComeInBoundedBands) {
    // The two kinds pass different bounds of band_rows. A 600-pixel rgba16 row is 4800 bytes, so 4
    // MiB holds 873 of the 1100 rows; a g8 row is 600 bytes, so the cap of 1024 rows applies
    // although the whole image is only 660,000 bytes.
    for (const char* name : {"tall-rgba16", "tall-rgba16-i", "tall-g8", "tall-g8-i"}) {
        const std::string base(name);
        RecordingSink sink;
        ASSERT_TRUE(decode_image_rows(file(base + ".png"), sink));
        EXPECT_TRUE(sink.covered_once()) << base;
        EXPECT_EQ(sink.samples, file(base + ".png.raw")) << base;
        EXPECT_GT(sink.bands, 1) << base;
        EXPECT_LE(sink.largest_band, std::size_t{4} << 20) << base;
    }
}

// The limit refuses what it refused when the whole image was held, the same way for both decodes.
TEST_F(PngRows, LimitAndRefusal) {
    for (const char* name : {"png-rgba16.png", "png-rgba16-i.png", "tall-g8-i.png"}) {
        const auto bytes = file(name);
        auto whole = decode_image(bytes);
        ASSERT_TRUE(whole) << name;
        DecodeOptions tight;
        // One byte less than the pixels alone need, so the decode cannot fit whatever else it
        // allocates.
        tight.max_alloc = whole->size_bytes - 1;
        RecordingSink sink;
        auto refused = decode_image_rows(bytes, sink, std::nullopt, tight);
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().kind, DecodeErrorKind::Limit) << name;
        EXPECT_EQ(refused.error().message, "Memory limit exceeded");
        // The limit has to be checked before the sink is told of the image, so that a receiver
        // does not prepare for one that will not come.
        EXPECT_EQ(sink.begins, 0) << name;
        EXPECT_EQ(decode_image(bytes, std::nullopt, tight).error().kind, DecodeErrorKind::Limit) << name;

        // This decode runs under the default limit, which the same file passed above, so the
        // refusal is the only reason to stop.
        RecordingSink no(false);
        auto stopped = decode_image_rows(bytes, no);
        ASSERT_FALSE(stopped) << name;
        EXPECT_EQ(stopped.error().kind, DecodeErrorKind::Refused) << name;
        EXPECT_EQ(no.begins, 1);
        EXPECT_EQ(no.bands, 0);
    }
}

// TurboJPEG's whole-image decode, as the codec did it before it read scanlines: the header, then the
// pixels in one call stopping at the first warning, CMYK turned to RGB.
struct TurboJpeg {
    PixelLayout layout = PixelLayout::Rgb8;
    std::vector<std::uint8_t> samples;
    // Empty on success; otherwise the exact text, prefix included, that the codec's own error must
    // match.
    std::string error;
};

TurboJpeg turbojpeg_decode(const std::vector<std::uint8_t>& bytes) {
    TurboJpeg out;
    tjhandle h = tjInitDecompress();
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    const auto size = static_cast<unsigned long>(bytes.size());
    if (tjDecompressHeader3(h, bytes.data(), size, &width, &height, &subsamp, &colorspace) != 0) {
        // The message is copied into a string before tjDestroy, since it belongs to the handle.
        out.error = std::string("Format error decoding Jpeg: ") + tjGetErrorStr2(h);
        tjDestroy(h);
        return out;
    }
    // TurboJPEG delivers YCCK files as CMYK pixels, so both colour spaces share the conversion
    // below and come out as Rgb8.
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    const bool grey = colorspace == TJCS_GRAY;
    out.layout = grey ? PixelLayout::Grey8 : PixelLayout::Rgb8;
    const std::size_t pixels = std::size_t(width) * height;
    std::vector<std::uint8_t> decoded(pixels * (grey ? 1 : cmyk ? 4 : 3) + 1);  // never empty, as the codec's buffer
    // Restores the exact size, because the vector itself becomes the expected samples for grey and
    // RGB files.
    decoded.pop_back();
    const int format = grey ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;
    // The pitch of 0 asks for rows without padding, as the comparison needs. Stopping on a warning
    // makes damaged data an error where TurboJPEG would otherwise go on and fill in pixels.
    if (tjDecompress2(h, bytes.data(), size, decoded.data(), width, 0, height, format,
                      TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
        out.error = std::string("Format error decoding Jpeg: ") + tjGetErrorStr2(h);
    } else if (cmyk) {
        out.samples.resize(pixels * 3);
        for (std::size_t i = 0; i < pixels; ++i) {
            const unsigned k = decoded[i * 4 + 3];
            for (int c = 0; c < 3; ++c) {
                // Scales each colour by k with rounding: 200 with k 128 gives (25600 + 127) / 255
                // = 100, and k 255 leaves the colour unchanged. Larger values mean less ink here,
                // so no inversion is needed.
                out.samples[i * 3 + c] = static_cast<std::uint8_t>((decoded[i * 4 + c] * k + 127) / 255);
            }
        }
    } else {
        out.samples = std::move(decoded);
    }
    tjDestroy(h);
    return out;
}

struct JpegRows : SampleFiles<JpegRows> {
    // The seeded generator gives the same pixels on each run. photo takes the height first, so
    // most files are 37 wide and 29 high; neither is a multiple of 8, which leaves partly filled
    // blocks at the right and bottom edges.
    static constexpr const char* kScript = R"(
rng = np.random.default_rng(9)
def photo(h, w):
    y, x = np.mgrid[0:h, 0:w]
    base = np.stack([x * 3 % 256, y * 5 % 256, (x + y) % 256], axis=2).astype(np.float64)
    return np.clip(base + rng.normal(0, 8, base.shape), 0, 255).astype(np.uint8)
rgb = photo(29, 37)
Image.fromarray(rgb[:, :, 1]).save(d + '/grey.jpg', quality=90)
for name, sub in [('444', 0), ('422', 1), ('420', 2)]:
    Image.fromarray(rgb).save(d + '/rgb' + name + '.jpg', quality=90, subsampling=sub)
Image.fromarray(rgb).save(d + '/prog.jpg', quality=90, progressive=True)
cmyk = np.concatenate([rgb, rgb[:, :, :1]], axis=2)
Image.fromarray(cmyk, 'CMYK').save(d + '/cmyk.jpg', quality=90)
Image.fromarray(cmyk, 'CMYK').save(d + '/cmyk-prog.jpg', quality=90, progressive=True)
Image.fromarray(photo(2100, 130)).save(d + '/tall.jpg', quality=85)
Image.fromarray(photo(1, 1)).save(d + '/one.jpg')
)";
};

TEST_F(JpegRows, SamplesAreTurboJpegs) {
    for (const char* name : {"grey.jpg", "rgb444.jpg", "rgb422.jpg", "rgb420.jpg", "prog.jpg", "cmyk.jpg",
                             "cmyk-prog.jpg", "tall.jpg", "one.jpg"}) {
        const auto bytes = file(name);
        const TurboJpeg reference = turbojpeg_decode(bytes);
        // The reference must succeed first, or the comparison would run against empty samples.
        ASSERT_EQ(reference.error, "") << name;
        expect_decodes(name, bytes, reference.layout, reference.samples);
    }
    RecordingSink sink;
    ASSERT_TRUE(decode_image_rows(file("tall.jpg"), sink));
    // The tall file's rows are 390 bytes, so all 2100 come to only 819,000 bytes; it is the cap of
    // 1024 rows in band_rows, not the 4 MiB, that calls for more than one band.
    EXPECT_GT(sink.bands, 1);
    EXPECT_LE(sink.largest_band, std::size_t{4} << 20);
}

// Cut short, missing its end, or with damaged scan data, a file fails (or succeeds) as TurboJPEG
// did, with its message.
TEST_F(JpegRows, DamagedFilesFailAsTurboJpegDid) {
    for (const char* name : {"rgb420.jpg", "prog.jpg", "cmyk.jpg"}) {
        const auto good = file(name);
        std::vector<std::vector<std::uint8_t>> damaged;
        damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * 3 / 5));
        // Drops the two bytes of the end-of-image marker and leaves the scan data whole.
        damaged.emplace_back(good.begin(), good.end() - 2);
        // Forty bytes leave only the start of the file's headers, so this case fails before there
        // are any pixels.
        damaged.emplace_back(good.begin(), good.begin() + 40);
        for (std::size_t at : {good.size() / 2, good.size() * 3 / 4, good.size() - 10}) {
            damaged.push_back(good);
            // The XOR mask is not zero, so the byte is certain to change. These three copies are
            // damages 3, 4 and 5 in the labels, after the three shortened ones.
            damaged.back()[at] ^= 0x5A;
        }
        for (std::size_t k = 0; k < damaged.size(); ++k) {
            const std::string label = std::string(name) + " damage " + std::to_string(k);
            const TurboJpeg reference = turbojpeg_decode(damaged[k]);
            RecordingSink sink;
            auto ours = decode_image_rows(damaged[k], sink);
            // The reference decides which outcome is right for each damage, so the test needs no
            // list of its own. Damaged data that still decodes must give the same altered samples.
            if (reference.error.empty()) {
                ASSERT_TRUE(ours) << label << ": " << ours.error().message;
                EXPECT_EQ(sink.samples, reference.samples) << label;
            } else {
                ASSERT_FALSE(ours) << label;
                EXPECT_EQ(ours.error().kind, DecodeErrorKind::Malformed) << label;
                EXPECT_EQ(ours.error().message, reference.error) << label;
            }
        }
    }
}

// The limit counts what TurboJPEG's decode held: the pixels, with CMYK 4 more bytes a pixel, and a
// progressive file's coefficients before them.
TEST_F(JpegRows, LimitCountsWhatTheWholeDecodeHeld) {
    struct Row {
        const char* name;
        std::size_t bytes;  // the least the limit must allow
    };
    const std::size_t pixels = 37 * 29;
    // For 37 by 29 this is 56 * 48 * 3 * 2 = 16128 bytes. That is more than the 3219 bytes of the
    // RGB pixels, so it alone sets the least limit for the progressive file.
    const std::size_t coefficients = std::size_t{(37 + 15) / 8 * 8 + 8} * ((29 + 15) / 8 * 8 + 8) * 3 * 2;
    // With 1073 pixels the least limits are 3219 for RGB, 1073 for grey and 7511 for CMYK, which
    // counts 3 bytes of RGB and 4 of CMYK for each pixel.
    const Row rows[] = {
        {"rgb420.jpg", pixels * 3}, {"grey.jpg", pixels}, {"cmyk.jpg", pixels * 7}, {"prog.jpg", coefficients}};
    for (const Row& row : rows) {
        const auto bytes = file(row.name);
        DecodeOptions options;
        // Failing at one byte less and passing at the exact figure pins the accounting from both
        // sides, so any further charge in the JPEG path breaks this test.
        options.max_alloc = row.bytes - 1;
        RecordingSink sink;
        auto refused = decode_image_rows(bytes, sink, std::nullopt, options);
        ASSERT_FALSE(refused) << row.name;
        EXPECT_EQ(refused.error().kind, DecodeErrorKind::Limit) << row.name;
        EXPECT_EQ(sink.begins, 0) << row.name;
        EXPECT_EQ(decode_image(bytes, std::nullopt, options).error().kind, DecodeErrorKind::Limit) << row.name;
        options.max_alloc = row.bytes;
        // The sink can be used again because the refused decode never reached its begin.
        EXPECT_TRUE(decode_image_rows(bytes, sink, std::nullopt, options)) << row.name;
        EXPECT_TRUE(decode_image(bytes, std::nullopt, options)) << row.name;
    }
}

// The formats decoded whole come to a sink as decode_image gives them.
TEST(ImageRows, WholeImageFormatsHandTheirImageOver) {
    TempFolder d;
    ASSERT_TRUE(run_pillow(d.path(), R"(
image_samples.write_samples(d)
open(d + '/empty.dds', 'wb').write(image_samples.dds_dxt_bytes(b'DXT1', 0, 8, b''))
)"));
    // These files are all found by their signatures. TGA is missing from the list because it has
    // none, and it is tested with a hint below.
    for (const char* name : {"a.gif", "rgba.webp", "a.ppm", "wide.pgm", "rgb.tif", "rgba.dds", "png.ico", "rgb.bmp",
                             "a.hdr", "rgba.exr", "a.ff", "rgba.qoi"}) {
        const auto bytes = read_file(d / name);
        auto whole = decode_image(bytes);
        ASSERT_TRUE(whole) << name;
        // The layout is taken from decode_image, so the two decodes are checked for agreement on
        // it, while the .raw file fixes the samples.
        expect_decodes(name, bytes, whole->layout, read_file(d / (std::string(name) + ".raw")));
    }
    RecordingSink tga;
    EXPECT_TRUE(decode_image_rows(read_file(d / "rgb.tga"), tga, ImageFileFormat::Tga));
    EXPECT_EQ(tga.samples, read_file(d / "rgb.tga.raw"));
    RecordingSink none;
    // The same bytes without the hint must fail as unrecognised, not be tried as TGA.
    auto unknown = decode_image_rows(read_file(d / "rgb.tga"), none);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, DecodeErrorKind::Unrecognised);
    // An image without columns begins and hands over no band.
    RecordingSink empty;
    ASSERT_TRUE(decode_image_rows(read_file(d / "empty.dds"), empty));
    EXPECT_EQ(empty.begins, 1);
    EXPECT_EQ(empty.header.width, 0u);
    EXPECT_EQ(empty.bands, 0);
    RecordingSink no(false);
    // A GIF is decoded whole, so this refusal comes from hand_over; LimitAndRefusal covers the one
    // raised while PNG rows are streamed.
    auto refused = decode_image_rows(read_file(d / "a.gif"), no);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, DecodeErrorKind::Refused);
}

}  // namespace
}  // namespace marvex_image_codec::codec_rows_test
