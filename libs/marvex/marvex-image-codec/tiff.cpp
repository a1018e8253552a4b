// TIFF through libtiff from memory. Strip images of 8-bit or 16-bit unsigned grey or RGB samples
// (with an alpha sample or not), and 32-bit float RGB, are read as they are; everything else
// (palettes, YCbCr, CMYK, tiles, other depths) through libtiff's RGBA reader as 8-bit samples.
#include <tiffio.h>

#include <cstring>

#include "marvex/marvex-image-codec/decoders.hpp"

namespace marvex_image_codec::detail {

namespace {

// Decodes TIFF by letting libtiff pull bytes from a Feed through the feed callbacks, while
// on_error stores its messages there. decode_tiff opens the file, reads the tags and picks one of
// two routes. If the samples fit a PixelLayout, scanlines go straight into the image; otherwise
// libtiff renders RGBA, which is then put in byte order and, where possible, compacted. The Feed
// is declared before the Tiff handle, so it outlives the close.
struct Feed {
    Bytes bytes;
    std::uint64_t pos = 0;
    std::string error;
};

// Gives fewer bytes than asked near the end and 0 from there on, including when a seek has gone
// past the end.
tmsize_t feed_read(thandle_t h, void* out, tmsize_t n) {
    auto& f = *static_cast<Feed*>(h);
    if (n <= 0 || f.pos >= f.bytes.size()) return 0;
    const std::size_t take = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), f.bytes.size() - f.pos);
    std::memcpy(out, f.bytes.data() + f.pos, take);
    f.pos += take;
    return static_cast<tmsize_t>(take);
}
tmsize_t feed_write(thandle_t, void*, tmsize_t) { return 0; }
// Offsets are unsigned, and a backward one works by wrapping around. A position past the end is
// accepted; feed_read then returns nothing.
toff_t feed_seek(thandle_t h, toff_t off, int whence) {
    auto& f = *static_cast<Feed*>(h);
    std::uint64_t base = whence == SEEK_CUR ? f.pos : whence == SEEK_END ? f.bytes.size() : 0;
    f.pos = base + off;
    return f.pos;
}
// Nothing to release, as decode_tiff owns the Feed.
int feed_close(thandle_t) { return 0; }
toff_t feed_size(thandle_t h) { return static_cast<Feed*>(h)->bytes.size(); }
// Zero tells libtiff there is no mapping, so it reads through feed_read.
int feed_map(thandle_t, void**, toff_t*) { return 0; }
void feed_unmap(thandle_t, void*, toff_t) {}

// Keeps the first message, cut to fit the buffer. Returning 1 marks it as handled, so libtiff does
// not pass it on to its global handler.
int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list args) {
    auto& f = *static_cast<Feed*>(user);
    if (f.error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, args);
        f.error = text;
    }
    return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Releases the handle and the options on every return path of decode_tiff.
struct Tiff {
    TIFF* t = nullptr;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    ~Tiff() {
        if (t) TIFFClose(t);
        if (options) TIFFOpenOptionsFree(options);
    }
};

DecodeError tiff_error(const Feed& f, std::string_view fallback) {
    return malformed("Format error decoding Tiff: " + (f.error.empty() ? std::string(fallback) : f.error));
}

}  // namespace

Decoded decode_tiff(Bytes bytes, const DecodeOptions&, Budget& budget) {
    Feed feed{bytes};
    Tiff tiff;
    if (!tiff.options) return qv::fail(limit_exceeded());
    // Caps any single libtiff allocation at what the budget has left now. The limit type is
    // signed, hence the clamp.
    TIFFOpenOptionsSetMaxSingleMemAlloc(tiff.options, static_cast<tmsize_t>(std::min<std::size_t>(budget.left(), INT64_MAX)));
    // Set before opening, so that errors met while opening also land in the Feed.
    TIFFOpenOptionsSetErrorHandlerExtR(tiff.options, on_error, &feed);
    TIFFOpenOptionsSetWarningHandlerExtR(tiff.options, on_warning, &feed);
    tiff.t = TIFFClientOpenExt("memory", "rm", &feed, feed_read, feed_write, feed_seek, feed_close, feed_size, feed_map,
                               feed_unmap, tiff.options);
    if (!tiff.t) return qv::fail(tiff_error(feed, "not a TIFF file"));
    TIFF* t = tiff.t;
    std::uint32_t width = 0, height = 0;
    std::uint16_t spp = 1, bps = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    std::uint16_t extra_count = 0;
    std::uint16_t* extra = nullptr;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height)) {
        return qv::fail(tiff_error(feed, "missing image size"));
    }
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    // Read without libtiff's defaults: if the tag is missing, the initial MINISBLACK stands.
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);

    // White-is-zero grey is left out because its samples would need inverting; it takes the RGBA
    // route.
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (spp == 1 || spp == 2);
    const bool rgb = photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4);
    const bool whole = !TIFFIsTiled(t) && planar == PLANARCONFIG_CONTIG;
    // Stays empty when the RGBA reader has to be used.
    std::optional<PixelLayout> direct;
    if (whole && format == SAMPLEFORMAT_UINT && (grey || rgb) && (bps == 8 || bps == 16)) {
        constexpr PixelLayout by_spp8[] = {PixelLayout::Grey8, PixelLayout::GreyAlpha8, PixelLayout::Rgb8, PixelLayout::Rgba8};
        constexpr PixelLayout by_spp16[] = {PixelLayout::Grey16, PixelLayout::GreyAlpha16, PixelLayout::Rgb16, PixelLayout::Rgba16};
        // grey and rgb admit only 1 to 4 samples, so the index is in range.
        direct = (bps == 8 ? by_spp8 : by_spp16)[spp - 1];
    } else if (whole && format == SAMPLEFORMAT_IEEEFP && rgb && bps == 32) {
        direct = spp == 4 ? PixelLayout::Rgba32F : PixelLayout::Rgb32F;
    } else if (format == SAMPLEFORMAT_IEEEFP) {
        return qv::fail(unsupported("Format error decoding Tiff: unsupported floating-point layout"));
    }

    DecodedImage image;
    if (direct) {
        QV_CHECK(allocate_pixels(image, width, height, *direct, budget));
        const std::size_t stride = std::size_t{width} * channel_count(*direct) * bytes_per_sample(*direct);
        // TIFFReadScanline writes a whole scanline of libtiff's size, so a larger one would
        // overrun the row. For Rgb16 at width 100 both must be 600 bytes.
        if (static_cast<std::size_t>(TIFFScanlineSize64(t)) != stride) return qv::fail(tiff_error(feed, "unexpected row size"));
        // Rows are read in ascending order, as compressed strips can only be decoded forwards.
        for (std::uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(t, image.data.get() + y * stride, y, 0) < 0) return qv::fail(tiff_error(feed, "read error"));
        }
        return image;
    }
    QV_CHECK(allocate_pixels(image, width, height, PixelLayout::Rgba8, budget));
    // libtiff requires at least 1024 bytes for this message.
    char message[1024] = "";
    if (!TIFFRGBAImageOK(t, message)) return qv::fail(unsupported("Format error decoding Tiff: " + std::string(message)));
    // The top-left orientation puts the first row first, where libtiff's plain call would start
    // from the bottom. The final 1 stops at a read error instead of returning a partial image.
    if (!TIFFReadRGBAImageOriented(t, width, height, reinterpret_cast<std::uint32_t*>(image.data.get()), ORIENTATION_TOPLEFT, 1)) {
        return qv::fail(tiff_error(feed, "read error"));
    }
    // The reader packs each pixel as R | G << 8 | B << 16 | A << 24.
    auto* px = reinterpret_cast<std::uint32_t*>(image.data.get());
    const std::size_t pixels = std::size_t{width} * height;
    for (std::size_t i = 0; i < pixels; ++i) {
        // The packed value is taken out before its own four bytes are overwritten. The result is
        // R, G, B, A in memory whatever the host's byte order.
        const std::uint32_t v = px[i];
        image.data[4 * i] = static_cast<std::uint8_t>(TIFFGetR(v));
        image.data[4 * i + 1] = static_cast<std::uint8_t>(TIFFGetG(v));
        image.data[4 * i + 2] = static_cast<std::uint8_t>(TIFFGetB(v));
        image.data[4 * i + 3] = static_cast<std::uint8_t>(TIFFGetA(v));
    }
    const bool alpha = extra_count > 0;
    const bool grey_out = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    if (alpha && !grey_out) return image;
    // Compacted in place: grey keeps the red sample, alpha its own; colour without alpha drops it.
    const unsigned keep = grey_out ? (alpha ? 2 : 1) : 3;
    std::uint8_t* d = image.data.get();
    // Going forwards is what makes this work in place: output never gets ahead of input. With keep
    // 3, pixel 5 is read from bytes 20 to 23 and written to 15 to 17. The first pixels overlap, so
    // all four samples are copied out first.
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* s = d + 4 * i;
        std::uint8_t* o = d + keep * i;
        const std::uint8_t r = s[0], g = s[1], b = s[2], a = s[3];
        if (keep == 3) {
            o[0] = r, o[1] = g, o[2] = b;
        } else {
            o[0] = r;
            if (keep == 2) o[1] = a;
        }
    }
    // Layout and size must follow the compaction; the buffer itself keeps its RGBA allocation. Ten
    // grey pixels go from 40 bytes to 10.
    image.layout = keep == 3 ? PixelLayout::Rgb8 : keep == 2 ? PixelLayout::GreyAlpha8 : PixelLayout::Grey8;
    image.size_bytes = pixels * keep;
    return image;
}

}  // namespace marvex_image_codec::detail
