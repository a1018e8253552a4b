// The image codec layer: recognises an image file's format from its leading bytes and decodes a
// whole file held in memory, under a limit on what the decode may allocate, into interleaved pixels
// of 8-bit, 16-bit or 32-bit float samples (grey, grey with alpha, RGB, RGBA), or an error value;
// either into one image, or band by band of rows into a receiver that places them itself.
// Over libpng, TurboJPEG, giflib, libtiff, libwebp, OpenEXR, qoi.h and stb_image, with readers of
// our own for ICO, farbfeld, PNM and DDS. A light header: no codec's header reaches its users.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"

namespace marvex_image_codec {

// The formats recognised and decoded. AVIF is recognised and always refused.
enum class ImageFileFormat : std::uint8_t {
    Png,
    Jpeg,
    Gif,
    WebP,
    Pnm,
    Tiff,
    Tga,
    Dds,
    Bmp,
    Ico,
    Hdr,
    OpenExr,
    Farbfeld,
    Avif,
    Qoi,
};

// "PNG", "JPEG", ... for messages.
std::string_view format_name(ImageFileFormat format);

// The format named by a normalised (trimmed, lower-case, no leading dots) hint word: "png", "jpg",
// "jpe", "jpeg", "gif", "webp", "pbm", "pam", "ppm", "pgm", "tif", "tiff", "tga", "dds", "bmp",
// "ico", "hdr", "exr", "ff", "farbfeld", "avif", "qoi"; nothing for any other word.
std::optional<ImageFileFormat> format_from_word(std::string_view word);

// The format whose published signature the buffer starts with (the first 16 bytes are enough).
// TGA has none and is never recognised.
std::optional<ImageFileFormat> recognize_format(std::span<const std::uint8_t> leading);

// How the samples of each pixel are laid out: the channels in order, one sample type.
enum class PixelLayout : std::uint8_t {
    Grey8,
    GreyAlpha8,
    Rgb8,
    Rgba8,
    Grey16,
    GreyAlpha16,
    Rgb16,
    Rgba16,
    Rgb32F,
    Rgba32F,
};

// Samples per pixel: 1 to 4.
unsigned channel_count(PixelLayout layout);
// Bits per sample: 8, 16 or 32 (float).
unsigned bit_depth(PixelLayout layout);
bool has_alpha(PixelLayout layout);
bool is_float(PixelLayout layout);
inline std::size_t bytes_per_sample(PixelLayout layout) { return bit_depth(layout) / 8; }

// One colour of a source palette.
struct PaletteEntry {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const PaletteEntry&) const = default;
};

// A decoded image: `height` rows top to bottom, each `width` pixels left to right, each pixel's
// samples in the layout's channel order. 16-bit samples are `uint16_t` and float samples `float`,
// in the machine's byte order. The buffer is allocated for the decoder to write, never cleared first.
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::Rgb8;
    // Empty unless the decode was asked to keep palette indices (`DecodeOptions::palette_indices`)
    // and the source is a palette image: the layout is then Grey8 and each sample is an index into
    // these entries (at most 256).
    std::vector<PaletteEntry> colormap;
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size_bytes = 0;

    std::size_t sample_count() const { return std::size_t{width} * height * channel_count(layout); }
    const std::uint8_t* samples8() const { return data.get(); }
    const std::uint16_t* samples16() const { return reinterpret_cast<const std::uint16_t*>(data.get()); }
    const float* samples32f() const { return reinterpret_cast<const float*>(data.get()); }
};

// 512 MiB: imread's limit (no limit on width or height).
inline constexpr std::size_t kDefaultMaxAlloc = std::size_t{512} << 20;

struct DecodeOptions {
    // The most bytes the decode may allocate, the decoded pixels included.
    std::size_t max_alloc = kDefaultMaxAlloc;
    // Palette sources (PNG colour type 3, GIF) keep their indices and colormap instead of being
    // expanded to RGB or RGBA.
    bool palette_indices = false;
};

enum class DecodeErrorKind : std::uint8_t {
    Unrecognised,  // no format given and none recognised
    Unsupported,   // a format that is recognised but not decoded (AVIF), or a feature of one
    Limit,         // the allocation limit would be exceeded
    Malformed,     // corrupt or truncated data, or data of another format
    Refused,       // the receiver of a row decode refused the image (RowSink::begin)
};

struct DecodeError {
    DecodeErrorKind kind = DecodeErrorKind::Malformed;
    std::string message;  // the codec's text
    const std::string& to_string() const { return message; }
};

// The message of DecodeErrorKind::Unrecognised.
inline constexpr std::string_view kUnrecognisedMessage = "The image format could not be determined";

// Decodes the whole buffer as `format`, or as the recognised format when none is given. With a
// format given the bytes go to its decoder whatever they hold. No decoder returns a partial image:
// truncated data is an error. Animated files give their first frame.
qv::Result<DecodedImage, DecodeError> decode_image(std::span<const std::uint8_t> bytes,
                                                   std::optional<ImageFileFormat> format = std::nullopt,
                                                   const DecodeOptions& options = {});

// What a row decode tells its receiver before the first row.
struct ImageHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::Rgb8;
    // As DecodedImage::colormap; valid until the decode returns.
    std::span<const PaletteEntry> colormap;
};

// Decoded rows, interleaved in the header's layout: `rows` rows of `columns` pixels. Row r of the
// band is image row first_row + r * row_step and begins `r * stride` bytes after `samples`; its
// pixel i is at image column first_column + i * column_step. Full rows have both steps 1 and
// first_column 0; the passes of an interlaced image come as sparse bands.
struct RowBand {
    const std::uint8_t* samples = nullptr;
    std::size_t stride = 0;
    std::uint32_t first_row = 0;
    std::uint32_t row_step = 1;
    std::uint32_t rows = 0;
    std::uint32_t first_column = 0;
    std::uint32_t column_step = 1;
    std::uint32_t columns = 0;
};

// The receiver of a row decode. It places every pixel where it wants it, so no whole decoded image
// is held in between. Neither function may throw.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Once, before any band. False refuses the image: the decode stops with DecodeErrorKind::Refused.
    virtual bool begin(const ImageHeader& header) = 0;
    // Every pixel of the image comes in exactly one band; the band's memory is reused after the call.
    virtual void rows(const RowBand& band) = 0;
};

// decode_image's decode handed to `sink` band by band: PNG and JPEG are decoded a bounded band of
// rows at a time; the other formats are decoded whole and then handed over. The allocation limit
// counts the decoded pixels as if they were held, so it refuses the images decode_image refuses,
// with the same error. A failure after begin leaves the sink with part of the image.
qv::Status<DecodeError> decode_image_rows(std::span<const std::uint8_t> bytes, RowSink& sink,
                                          std::optional<ImageFileFormat> format = std::nullopt,
                                          const DecodeOptions& options = {});

}  // namespace marvex_image_codec
