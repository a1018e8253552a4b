// DDS: the header read by our own code; DXT1, DXT3 and DXT5 blocks decoded to RGBA, uncompressed
// pixels by their channel masks to grey, RGB or RGBA. Only the top mipmap level is read.
#include <cstring>

#include "marvex/marvex-image-codec/decoders.hpp"

namespace marvex_image_codec::detail {

namespace {

// Bits of the pixel format flags. kFourCc is tested first and selects the block decoder; the
// others matter only for uncompressed pixels.
constexpr std::uint32_t kFourCc = 0x4, kRgb = 0x40, kAlphaPixels = 0x1, kLuminance = 0x20000;

// For data that is broken or too short. Variants that are merely not handled go through
// unsupported instead, so callers can tell the two apart.
DecodeError bad(const std::string& what) { return malformed("Format error decoding Dds: " + what); }

struct Rgba {
    std::uint8_t v[4];
};

// Widens by repeating the top bits in the low ones, so full scale stays full: 31 gives 248 | 7 =
// 255, and 16 gives 128 | 4 = 132.
Rgba from565(std::uint16_t c) {
    const unsigned r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {{static_cast<std::uint8_t>((r << 3) | (r >> 2)), static_cast<std::uint8_t>((g << 2) | (g >> 4)),
             static_cast<std::uint8_t>((b << 3) | (b >> 2)), 255}};
}

// The four colours of a colour block; `three` allows DXT1's three-colour mode with transparent black.
void palette(const std::uint8_t* block, bool three, Rgba out[4]) {
    const std::uint16_t c0 = le16(block), c1 = le16(block + 2);
    out[0] = from565(c0);
    out[1] = from565(c1);
    for (int k = 0; k < 3; ++k) {
        const unsigned a = out[0].v[k], b = out[1].v[k];
        // The order of the packed 16-bit values selects the mode, so they must not be swapped. For
        // a = 255 and b = 0 the blended entries are 170 and 85; in three-colour mode they are 127
        // and 0.
        if (!three || c0 > c1) {
            out[2].v[k] = static_cast<std::uint8_t>((2 * a + b) / 3);
            out[3].v[k] = static_cast<std::uint8_t>((a + 2 * b) / 3);
        } else {
            out[2].v[k] = static_cast<std::uint8_t>((a + b) / 2);
            out[3].v[k] = 0;
        }
    }
    out[2].v[3] = 255;
    out[3].v[3] = (!three || c0 > c1) ? 255 : 0;
}

std::uint8_t mask_value(std::uint32_t pixel, std::uint32_t mask) {
    // An absent channel reads as full. The early return is also needed because __builtin_ctz is
    // undefined for zero.
    if (mask == 0) return 255;
    const int shift = __builtin_ctz(mask);
    const std::uint64_t max = mask >> shift;
    const std::uint64_t v = (pixel & mask) >> shift;
    // Scales to 0..255 with rounding: for mask 0xF800 and a field of 16, (16 * 255 + 15) / 31 =
    // 132. The 64-bit type keeps v * 255 from overflowing with wide masks.
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

}  // namespace

Decoded decode_dds(Bytes b, const DecodeOptions&, Budget& budget) {
    // The magic and the 124-byte header make 128 bytes. The size is tested first, and every fixed
    // offset read below relies on it.
    if (b.size() < 128 || std::memcmp(b.data(), "DDS ", 4) != 0 || le32(b.data() + 4) != 124) return qv::fail(bad("invalid header"));
    const std::uint64_t height = le32(b.data() + 12), width = le32(b.data() + 16);
    const std::uint32_t pf_flags = le32(b.data() + 80);
    const std::string_view four_cc(reinterpret_cast<const char*>(b.data()) + 84, 4);
    const std::uint32_t bits = le32(b.data() + 88);
    const std::uint32_t masks[4] = {le32(b.data() + 92), le32(b.data() + 96), le32(b.data() + 100), le32(b.data() + 104)};
    const std::uint8_t* data = b.data() + 128;
    const std::size_t size = b.size() - 128;
    DecodedImage image;
    if (pf_flags & kFourCc) {
        const int variant = four_cc == "DXT1" ? 1 : four_cc == "DXT3" ? 3 : four_cc == "DXT5" ? 5 : 0;
        if (!variant) return qv::fail(unsupported("Format error decoding Dds: unsupported compression " + std::string(four_cc)));
        // Partial blocks at the edges are stored whole, so the counts round up: a width of 5 needs
        // 2 blocks.
        const std::uint64_t bw = (width + 3) / 4, bh = (height + 3) / 4;
        const std::uint64_t block = variant == 1 ? 8 : 16;
        // Checked before allocating, so a huge size with little data is refused early. The product
        // needs 128 bits: 2^30 * 2^30 * 16 is 2^64, which would wrap to 0.
        if (static_cast<unsigned __int128>(bw) * bh * block > size) return qv::fail(bad("unexpected end of file"));
        QV_CHECK(allocate_pixels(image, width, height, PixelLayout::Rgba8, budget));
        for (std::uint64_t by = 0; by < bh; ++by) {
            for (std::uint64_t bx = 0; bx < bw; ++bx) {
                const std::uint8_t* blk = data + (by * bw + bx) * block;
                // DXT3 and DXT5 put 8 bytes of alpha before the colour half.
                const std::uint8_t* colour = variant == 1 ? blk : blk + 8;
                Rgba pal[4];
                palette(colour, variant == 1, pal);
                std::uint8_t alpha[16];
                if (variant == 3) {
                    // Four bits per pixel, low half of each byte first; times 17 maps 15 to 255.
                    for (int i = 0; i < 16; ++i) alpha[i] = static_cast<std::uint8_t>(((blk[i / 2] >> (4 * (i % 2))) & 15) * 17);
                } else if (variant == 5) {
                    const unsigned a0 = blk[0], a1 = blk[1];
                    unsigned table[8] = {a0, a1};
                    // The order of the end points selects the table: six blends between them, or
                    // four blends plus fixed 0 and 255. With 255 and 0 the first blend is 6 * 255
                    // / 7 = 218.
                    if (a0 > a1) {
                        for (int i = 1; i < 7; ++i) table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
                    } else {
                        for (int i = 1; i < 5; ++i) table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
                        table[6] = 0;
                        table[7] = 255;
                    }
                    // Three-bit indices cross byte borders (pixel 2 uses bits 6 to 8), so the six
                    // bytes are joined first.
                    std::uint64_t bits48 = 0;
                    for (int i = 0; i < 6; ++i) bits48 |= std::uint64_t{blk[2 + i]} << (8 * i);
                    for (int i = 0; i < 16; ++i) alpha[i] = static_cast<std::uint8_t>(table[(bits48 >> (3 * i)) & 7]);
                }
                const std::uint32_t indices = le32(colour + 4);
                for (int i = 0; i < 16; ++i) {
                    const std::uint64_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    // Drops the padding of edge blocks. Without this, pixels would land in the
                    // next row or past the buffer.
                    if (x >= width || y >= height) continue;
                    Rgba px = pal[(indices >> (2 * i)) & 3];
                    // `alpha` is filled only for DXT3 and DXT5; DXT1 keeps the alpha from its
                    // palette.
                    if (variant != 1) px.v[3] = alpha[i];
                    std::memcpy(image.data.get() + (y * width + x) * 4, px.v, 4);
                }
            }
        }
        return image;
    }
    // Whole bytes up to 32 bits, so a pixel always fits in `p` below.
    if (!(pf_flags & (kRgb | kLuminance)) || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
        return qv::fail(unsupported("Format error decoding Dds: unsupported pixel format"));
    }
    const std::uint64_t bpp = bits / 8;
    if (static_cast<unsigned __int128>(width) * height * bpp > size) return qv::fail(bad("unexpected end of file"));
    // Both the flag and a mask are required; otherwise the layout has no alpha channel at all.
    const bool alpha = (pf_flags & kAlphaPixels) && masks[3] != 0;
    const bool grey = (pf_flags & kLuminance) != 0;
    const PixelLayout layout = grey ? (alpha ? PixelLayout::GreyAlpha8 : PixelLayout::Grey8) : (alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
    QV_CHECK(allocate_pixels(image, width, height, layout, budget));
    const unsigned n = channel_count(layout);
    const std::size_t pixels = std::size_t{image.width} * image.height;
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint32_t p = 0;
        // Joins the bytes low first: 1, 2, 3 give 0x030201, from which mask 0xFF0000 takes 3.
        for (std::uint64_t k = 0; k < bpp; ++k) p |= std::uint32_t{data[i * bpp + k]} << (8 * k);
        std::uint8_t* o = image.data.get() + i * n;
        if (grey) {
            o[0] = mask_value(p, masks[0]);
            if (alpha) o[1] = mask_value(p, masks[3]);
        } else {
            for (unsigned c = 0; c < n; ++c) o[c] = mask_value(p, masks[c]);
        }
    }
    return image;
}

}  // namespace marvex_image_codec::detail
