// ICO (and CUR): the largest entry of the directory, an embedded PNG or a bitmap of 1, 4, 8, 24 or
// 32 bits per pixel with its AND mask, as RGBA.
#include <cstring>
#include <vector>

#include "marvex/marvex-image-codec/decoders.hpp"

namespace marvex_image_codec::detail {

namespace {

DecodeError bad(const std::string& what) { return malformed("Format error decoding Ico: " + what); }

// Decodes an entry that starts directly with the bitmap header. The data lies in the order header,
// optional channel masks, colour table, colour rows, AND mask, and `p` walks through it with each
// part checked against the size before it is read.
Decoded decode_dib(Bytes b, Budget& budget) {
    if (b.size() < 40 || le32(b.data()) < 40) return qv::fail(bad("invalid bitmap header"));
    const std::uint32_t header = le32(b.data());
    const std::int32_t w = static_cast<std::int32_t>(le32(b.data() + 4));
    // Counts the colour rows and the mask rows together, so an icon 32 high stores 64; an odd
    // value can't be halved and is rejected.
    const std::int32_t h2 = static_cast<std::int32_t>(le32(b.data() + 8));
    const std::uint16_t bpp = le16(b.data() + 14);
    const std::uint32_t compression = le32(b.data() + 16);
    std::uint32_t colours = le32(b.data() + 32);
    if (w <= 0 || h2 <= 0 || h2 % 2 != 0) return qv::fail(bad("invalid bitmap size"));
    if (compression != 0 && !(compression == 3 && bpp == 32)) return qv::fail(unsupported("Format error decoding Ico: unsupported bitmap compression"));
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return qv::fail(unsupported("Format error decoding Ico: unsupported bit depth"));
    const std::uint64_t width = static_cast<std::uint64_t>(w), height = static_cast<std::uint64_t>(h2) / 2;
    // A count of 0 means the full table for the depth: 16 entries at 4 bits.
    if (bpp <= 8 && colours == 0) colours = 1u << bpp;
    if (bpp > 8) colours = 0;
    // With compression 3, a 40-byte header is followed by 12 bytes of channel masks, which are
    // stepped over.
    std::size_t p = header + (compression == 3 && header == 40 ? 12 : 0);
    if (colours > 256 || p > b.size() || std::uint64_t{colours} * 4 > b.size() - p) return qv::fail(bad("unexpected end of file"));
    const std::uint8_t* table = b.data() + p;
    p += std::size_t{colours} * 4;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4 gives
    // 16 bytes. The mask has 1 bit a pixel and the same padding.
    const std::uint64_t stride = (width * bpp + 31) / 32 * 4;
    const std::uint64_t mask_stride = (width + 31) / 32 * 4;
    // The product is taken in 128 bits so that huge sizes can't wrap past the check. Once it
    // holds, `colour_bytes` fits too.
    if (static_cast<unsigned __int128>(stride) * height > b.size() - p) return qv::fail(bad("unexpected end of file"));
    const std::uint8_t* pixels = b.data() + p;
    const std::uint64_t colour_bytes = stride * height;
    // The AND mask may be missing in 32-bit bitmaps, whose own alpha then stands.
    const bool has_mask = static_cast<unsigned __int128>(mask_stride) * height <= b.size() - p - colour_bytes;
    if (!has_mask && bpp != 32) return qv::fail(bad("unexpected end of file"));
    const std::uint8_t* mask = pixels + colour_bytes;
    DecodedImage image;
    QV_CHECK(allocate_pixels(image, width, height, PixelLayout::Rgba8, budget));
    bool any_alpha = false;
    for (std::uint64_t row = 0; row < height; ++row) {
        // Rows are stored bottom up: with height 32, output row 0 comes from stored row 31.
        const std::uint8_t* src = pixels + (height - 1 - row) * stride;
        std::uint8_t* out = image.data.get() + row * width * 4;
        for (std::uint64_t x = 0; x < width; ++x) {
            std::uint8_t* px = out + x * 4;
            if (bpp <= 8) {
                const unsigned per = 8 / bpp;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0; at 1 bit, x = 10 takes byte 1 shifted by 5.
                const unsigned index = (src[x / per] >> ((per - 1 - x % per) * bpp)) & ((1u << bpp) - 1);
                // The table may be shorter than the depth allows, so an index can point past it.
                if (index >= colours) return qv::fail(bad("palette index out of range"));
                // Table entries are blue, green, red and an unused byte.
                px[0] = table[index * 4 + 2], px[1] = table[index * 4 + 1], px[2] = table[index * 4], px[3] = 255;
            } else {
                const std::uint8_t* s = src + x * (bpp / 8);
                px[0] = s[2], px[1] = s[1], px[2] = s[0], px[3] = bpp == 32 ? s[3] : 255;
                any_alpha = any_alpha || (bpp == 32 && s[3] != 0);
            }
        }
    }
    // One nonzero alpha is enough to keep the bitmap's own alpha. If all are 0, the mask decides
    // instead.
    if (bpp == 32 && any_alpha) return image;
    if (!has_mask) return image;
    for (std::uint64_t row = 0; row < height; ++row) {
        const std::uint8_t* m = mask + (height - 1 - row) * mask_stride;
        for (std::uint64_t x = 0; x < width; ++x) {
            // A set mask bit makes the pixel transparent, a clear one opaque, replacing the alpha
            // written above.
            image.data[(row * width + x) * 4 + 3] = ((m[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
        }
    }
    return image;
}

}  // namespace

Decoded decode_ico(Bytes b, const DecodeOptions& options, Budget& budget) {
    // The second field is 1 for icons and 2 for cursors.
    if (b.size() < 6 || le16(b.data()) != 0 || (le16(b.data() + 2) != 1 && le16(b.data() + 2) != 2)) {
        return qv::fail(bad("invalid header"));
    }
    const std::size_t count = le16(b.data() + 4);
    if (count == 0) return qv::fail(bad("the directory holds no image"));
    if (6 + count * 16 > b.size()) return qv::fail(bad("unexpected end of file"));
    // The largest entry, then the deepest.
    std::size_t best = 0;
    std::uint64_t best_key = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = b.data() + 6 + i * 16;
        // A side is stored in one byte, where 0 stands for 256.
        const std::uint64_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        // The area sits above the low 16 bits, so it outweighs them: 48 x 48 at 8 bits (2304 << 16
        // | 8) beats 32 x 32 at 32 bits (1024 << 16 | 32). On a tie the earlier entry stays.
        const std::uint64_t key = (w * h) << 16 | le16(e + 6);
        if (i == 0 || key > best_key) best = i, best_key = key;
    }
    const std::uint8_t* e = b.data() + 6 + best * 16;
    const std::uint32_t size = le32(e + 8), offset = le32(e + 12);
    // The offset is checked first, so the subtraction can't wrap.
    if (offset > b.size() || size > b.size() - offset) return qv::fail(bad("unexpected end of file"));
    const Bytes data = b.subspan(offset, size);
    if (data.size() >= 8 && std::memcmp(data.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
        DecodeOptions expanded = options;
        // An icon isn't returned as palette indices, even when the caller asked for them; the
        // bitmap branch gives RGBA as well.
        expanded.palette_indices = false;
        return decode_png_image(data, expanded, budget);
    }
    return decode_dib(data, budget);
}

}  // namespace marvex_image_codec::detail
