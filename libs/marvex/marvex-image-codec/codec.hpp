// The image codec layer: recognises an image file's format from its leading bytes and decodes a
// whole file held in memory, under a limit on what the decode may allocate, into interleaved pixels
// of 8-bit, 16-bit or 32-bit float samples (grey, grey with alpha, RGB, RGBA), or an error value.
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

}  // namespace marvex_image_codec
