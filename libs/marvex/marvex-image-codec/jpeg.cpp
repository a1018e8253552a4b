// JPEG through TurboJPEG. Decoding stops at the first warning, so truncated or corrupt data is an
// error instead of an image completed with filler rows.
#include <turbojpeg.h>

#include "marvex/marvex-image-codec/decoders.hpp"

namespace marvex_image_codec::detail {

namespace {

struct Handle {
    tjhandle h = tjInitDecompress();
    ~Handle() {
        if (h) tjDestroy(h);
    }
};

// Progressive (and other multi-scan) files keep every coefficient in memory: 2 bytes per sample of
// each component, blocks padded. Found by walking the markers up to the frame header.
bool multi_scan(Bytes b) {
    std::size_t i = 2;
    while (i + 4 <= b.size()) {
        if (b[i] != 0xFF) return false;
        const std::uint8_t m = b[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            return m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
        }
        i += 2 + be16(b.data() + i + 2);
    }
    return false;
}

}  // namespace

Decoded decode_jpeg(Bytes bytes, const DecodeOptions&, Budget& budget) {
    Handle tj;
    if (!tj.h) return qv::fail(limit_exceeded());
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (bytes.empty()) return qv::fail(malformed("Format error decoding Jpeg: empty input"));
    if (tjDecompressHeader3(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height, &subsamp,
                            &colorspace) != 0) {
        return qv::fail(malformed(std::string("Format error decoding Jpeg: ") + tjGetErrorStr2(tj.h)));
    }
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    const bool grey = colorspace == TJCS_GRAY;
    const int components = grey ? 1 : cmyk ? 4 : 3;
    if (multi_scan(bytes)) {
        const unsigned __int128 coefficients = static_cast<unsigned __int128>((width + 15) / 8 * 8 + 8) *
                                               ((height + 15) / 8 * 8 + 8) * components * 2;
        if (coefficients > budget.left()) return qv::fail(limit_exceeded());
    }
    DecodedImage image;
    QV_CHECK(allocate_pixels(image, width, height, grey ? PixelLayout::Grey8 : PixelLayout::Rgb8, budget));
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    if (!cmyk) {
        if (tjDecompress2(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), image.data.get(), width, 0,
                          height, grey ? TJPF_GRAY : TJPF_RGB, flags) != 0) {
            return qv::fail(malformed(std::string("Format error decoding Jpeg: ") + tjGetErrorStr2(tj.h)));
        }
        return image;
    }
    // CMYK as libjpeg gives it (Adobe's inverted form): each colour is C (or M, Y) times K over 255.
    const std::size_t pixels = std::size_t{image.width} * image.height;
    if (!budget.take(pixels * 4)) return qv::fail(limit_exceeded());
    std::unique_ptr<std::uint8_t[]> cmyk_data(new std::uint8_t[pixels * 4 + 1]);
    const bool ok = tjDecompress2(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), cmyk_data.get(), width, 0,
                                  height, TJPF_CMYK, flags) == 0;
    budget.give(pixels * 4);
    if (!ok) return qv::fail(malformed(std::string("Format error decoding Jpeg: ") + tjGetErrorStr2(tj.h)));
    std::uint8_t* out = image.data.get();
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned k = cmyk_data[i * 4 + 3];
        for (int c = 0; c < 3; ++c) out[i * 3 + c] = static_cast<std::uint8_t>((cmyk_data[i * 4 + c] * k + 127) / 255);
    }
    return image;
}

}  // namespace marvex_image_codec::detail
