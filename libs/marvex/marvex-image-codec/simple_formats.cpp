// Formats read by our own code: farbfeld, and the QOI chunk stream checked before qoi.h decodes it.
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
// Both decoders compare the header's size with the input before they allocate pixels, then fill a
// DecodedImage. Farbfeld samples are converted directly; a QOI stream is walked by qoi_complete,
// decoded by qoi.h into its own buffer and copied. These macros must precede the qoi.h include and
// take their budget from thread_budget(), so decode_qoi opens a BudgetScope that lasts past
// QOI_FREE.
#define QOI_MALLOC(n) marvex_image_codec::detail::budget_malloc(marvex_image_codec::detail::thread_budget(), (n))
#define QOI_FREE(p) marvex_image_codec::detail::budget_free(marvex_image_codec::detail::thread_budget(), (p))
#include "marvex/marvex-image-codec/decoders.hpp"

#include <qoi.h>

#include <cstring>

namespace marvex_image_codec::detail {

Decoded decode_farbfeld(Bytes b, const DecodeOptions&, Budget& budget) {
    if (b.size() < 16 || std::memcmp(b.data(), "farbfeld", 8) != 0) return qv::fail(malformed("Format error decoding farbfeld: invalid magic"));
    const std::uint64_t w = be32(b.data() + 8), h = be32(b.data() + 12);
    // Eight bytes per pixel after a 16-byte header. Two 32-bit sides times 8 can pass 64 bits,
    // hence the wider type.
    if (static_cast<unsigned __int128>(w) * h * 8 > b.size() - 16) {
        return qv::fail(malformed("Format error decoding farbfeld: unexpected end of file"));
    }
    DecodedImage image;
    QV_CHECK(allocate_pixels(image, w, h, PixelLayout::Rgba16, budget));
    auto* out = reinterpret_cast<std::uint16_t*>(image.data.get());
    const std::uint8_t* in = b.data() + 16;
    for (std::size_t i = 0, n = image.sample_count(); i < n; ++i) out[i] = be16(in + 2 * i);
    return image;
}

namespace {

// Walks the chunk stream: true when it holds exactly `pixels` pixels followed by the end marker.
bool qoi_complete(Bytes b, std::uint64_t pixels) {
    static constexpr std::uint8_t kEnd[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    std::size_t p = 14;
    std::uint64_t seen = 0;
    while (seen < pixels) {
        if (p >= b.size()) return false;
        const std::uint8_t op = b[p];
        // The two full-colour tags come before the run test, because their top two bits are set as
        // well.
        if (op == 0xFE) {
            p += 4;
            ++seen;
        } else if (op == 0xFF) {
            p += 5;
            ++seen;
        } else if ((op & 0xC0) == 0x80) {
            p += 2;
            ++seen;
        } else if ((op & 0xC0) == 0xC0) {
            p += 1;
            // The low six bits hold the run length less one: 0xC4 repeats 5 pixels. A run that
            // passes the image's end makes seen differ from pixels and is refused below.
            seen += (op & 0x3F) + 1;
        } else {
            p += 1;
            ++seen;
        }
    }
    // p can have moved beyond the input, so it is compared before the subtraction.
    return seen == pixels && p <= b.size() && b.size() - p >= 8 && std::memcmp(b.data() + p, kEnd, 8) == 0;
}

}  // namespace

Decoded decode_qoi(Bytes b, const DecodeOptions&, Budget& budget) {
    if (b.size() < 14 + 8 || std::memcmp(b.data(), "qoif", 4) != 0) return qv::fail(malformed("Format error decoding Qoi: invalid magic"));
    const std::uint64_t w = be32(b.data() + 4), h = be32(b.data() + 8);
    const unsigned channels = b[12];
    if (w == 0 || h == 0 || (channels != 3 && channels != 4) || b[13] > 1) {
        return qv::fail(malformed("Format error decoding Qoi: invalid header"));
    }
    if (w * h >= QOI_PIXELS_MAX) return qv::fail(limit_exceeded());
    if (!qoi_complete(b, w * h)) return qv::fail(malformed("Format error decoding Qoi: unexpected end of data"));
    DecodedImage image;
    QV_CHECK(allocate_pixels(image, w, h, channels == 4 ? PixelLayout::Rgba8 : PixelLayout::Rgb8, budget));
    BudgetScope scope(budget);
    qoi_desc desc{};
    // Asking for the header's own channel count makes the result match the layout allocated above.
    void* pixels = qoi_decode(b.data(), static_cast<int>(std::min<std::size_t>(b.size(), INT32_MAX)), &desc, static_cast<int>(channels));
    if (!pixels) return qv::fail(malformed("Format error decoding Qoi: invalid data"));
    std::memcpy(image.data.get(), pixels, image.size_bytes);
    QOI_FREE(pixels);
    return image;
}

}  // namespace marvex_image_codec::detail
