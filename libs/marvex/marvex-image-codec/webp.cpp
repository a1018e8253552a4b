// WebP through libwebp; an animation gives its first frame as composed by the animation decoder.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "marvex/marvex-image-codec/decoders.hpp"

namespace marvex_image_codec::detail {

namespace {

// The default also covers VP8_STATUS_OK; decode_webp asks for a text only after it has found the
// status to be something else.
std::string status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED: return "suspended";
        case VP8_STATUS_USER_ABORT: return "user abort";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "unexpected end of data";
        default: return "invalid data";
    }
}

DecodeError webp_error(const std::string& what) { return malformed("Format error decoding WebP: " + what); }

// Runs the animation decoder just far enough to compose one full canvas, then copies that canvas
// into an image of our own.
Decoded first_frame(Bytes bytes, const WebPBitstreamFeatures& features, Budget& budget) {
    // Widened before multiplying: a 40000 x 40000 canvas takes 6,400,000,000 bytes at four per
    // pixel, more than 32 bits hold.
    const std::uint64_t pixels = static_cast<std::uint64_t>(features.width) * static_cast<std::uint64_t>(features.height);
    // The animation decoder keeps a canvas of its own besides ours.
    if (!budget.take(pixels * 4)) return qv::fail(limit_exceeded());
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return qv::fail(webp_error("invalid animation"));
    WebPAnimInfo info;
    // Will point into memory the decoder owns, so it is not freed here and is valid only while the
    // decoder lives.
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    const bool ok = WebPAnimDecoderGetInfo(decoder, &info) && WebPAnimDecoderGetNext(decoder, &frame, &timestamp);
    if (!ok) {
        WebPAnimDecoderDelete(decoder);
        return qv::fail(webp_error("invalid animation frame"));
    }
    DecodedImage image;
    auto sized = allocate_pixels(image, info.canvas_width, info.canvas_height, PixelLayout::Rgba8, budget);
    // The copy has to come before the delete below, which frees the canvas. A failed allocation is
    // reported only after the delete, so the decoder is released on that path too.
    if (sized) std::memcpy(image.data.get(), frame, image.size_bytes);
    WebPAnimDecoderDelete(decoder);
    if (!sized) return qv::fail(std::move(sized).error());
    return image;
}

}  // namespace

// Reads the header first, since it decides the path: animations go to first_frame, still images
// are decoded straight into the result's own buffer.
Decoded decode_webp(Bytes bytes, const DecodeOptions&, Budget& budget) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) return qv::fail(webp_error(status_text(status)));
    if (features.has_animation) return first_frame(bytes, features, budget);
    const bool alpha = features.has_alpha != 0;
    DecodedImage image;
    QV_CHECK(allocate_pixels(image, features.width, features.height, alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8, budget));
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return qv::fail(webp_error("incompatible library"));
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    // With external memory libwebp writes into image.data and needs the exact row length: a 5
    // pixel wide row takes 15 bytes as RGB and 20 as RGBA.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.data.get();
    config.output.u.RGBA.stride = static_cast<int>(std::size_t{image.width} * (alpha ? 4 : 3));
    config.output.u.RGBA.size = image.size_bytes;
    const VP8StatusCode decoded = WebPDecode(bytes.data(), bytes.size(), &config);
    // Runs before the status is checked so that both outcomes pass through it; external pixels are
    // left alone, so the image keeps its data.
    WebPFreeDecBuffer(&config.output);
    if (decoded != VP8_STATUS_OK) return qv::fail(webp_error(status_text(decoded)));
    return image;
}

}  // namespace marvex_image_codec::detail
