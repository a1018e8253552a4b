// PNM: bitmaps (P1, P4), greymaps (P2, P5), pixmaps (P3, P6) and arbitrary maps (P7). Samples with a
// maximum below 255 or between 256 and 65535 are scaled to the full 8-bit or 16-bit range; bitmaps
// read 1 as black (0) and 0 as white (255).
#include <cstring>
#include <string>
#include <string_view>

#include "marvex/marvex-image-codec/decoders.hpp"

namespace marvex_image_codec::detail {

namespace {

// Decodes the seven PNM kinds into an 8-bit or 16-bit image. Reader is a cursor over the input
// that the header parsing and the ASCII samples share, so after the header its position must be
// exactly the start of the raster. decode_pnm fills a Header, itself for P1 to P6 and through
// pam_header for P7, then checks the input length, allocates, and converts sample by sample in one
// loop. Binary samples are indexed from the raster start, while ASCII ones go on moving the
// cursor.
struct Reader {
    Bytes b;
    std::size_t pos = 0;

    bool space(std::uint8_t c) const { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    // Skips white space and comments.
    void skip_blank() {
        while (pos < b.size()) {
            // Stops at the line end, which the next turn skips as white space.
            if (b[pos] == '#') {
                while (pos < b.size() && b[pos] != '\n' && b[pos] != '\r') ++pos;
            } else if (space(b[pos])) {
                ++pos;
            } else {
                break;
            }
        }
    }
    // Skips blanks, then reads decimal digits; fails when there is no digit or the value passes
    // max. The test after each digit also prevents overflow, as callers pass at most 32-bit
    // limits. With max 65535, "65536" fails at its last digit. The cursor stays just after the
    // digits and is not put back on failure.
    bool number(std::uint64_t& out, std::uint64_t max) {
        skip_blank();
        if (pos >= b.size() || b[pos] < '0' || b[pos] > '9') return false;
        out = 0;
        while (pos < b.size() && b[pos] >= '0' && b[pos] <= '9') {
            out = out * 10 + (b[pos++] - '0');
            if (out > max) return false;
        }
        return true;
    }
    // Returns the text up to the newline, trimmed at both ends, as a view into the input, and
    // moves past the newline. A carriage return before the newline is trimmed too. At the end of
    // input the result is empty.
    std::string_view line() {
        const std::size_t start = pos;
        while (pos < b.size() && b[pos] != '\n') ++pos;
        std::string_view l(reinterpret_cast<const char*>(b.data()) + start, pos - start);
        if (pos < b.size()) ++pos;
        while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        return l;
    }
};

DecodeError bad(const std::string& what) { return malformed("Format error decoding Pnm: " + what); }

// The default depth and maxval are those of a P1 or P4 bitmap, whose header states neither.
struct Header {
    std::uint64_t width = 0, height = 0, depth = 1, maxval = 1;
    bool bitmap = false;
};

// Reads lines in any order up to ENDHDR and leaves the cursor on the first raster byte. A repeated
// key replaces the earlier value.
qv::Result<Header, DecodeError> pam_header(Reader& r) {
    Header h;
    bool w = false, hh = false, d = false, m = false;
    std::string tupltype;
    for (;;) {
        // Needed to end the loop: at the end of input line() gives an empty line, which is skipped
        // below.
        if (r.pos >= r.b.size()) return qv::fail(bad("unexpected end of header"));
        std::string_view l = r.line();
        if (l.empty() || l.front() == '#') continue;
        // A line without a blank yields npos, which min turns into the whole line, so a bare
        // ENDHDR is still a key.
        const std::size_t cut = std::min(l.size(), l.find_first_of(" \t"));
        const std::string_view key = l.substr(0, cut);
        std::string_view value = l.substr(cut);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        if (key == "ENDHDR") break;
        if (key == "TUPLTYPE") {
            tupltype = std::string(value);
            continue;
        }
        std::uint64_t n = 0;
        // A reader of its own confines the number to this line; a missing value fails instead of
        // taking digits from the next one.
        Reader num{{reinterpret_cast<const std::uint8_t*>(value.data()), value.size()}};
        if (!num.number(n, 0xFFFFFFFFull)) return qv::fail(bad("invalid header line"));
        if (key == "WIDTH") h.width = n, w = true;
        else if (key == "HEIGHT") h.height = n, hh = true;
        else if (key == "DEPTH") h.depth = n, d = true;
        else if (key == "MAXVAL") h.maxval = n, m = true;
        else return qv::fail(bad("unknown header line"));
    }
    if (!w || !hh || !d || !m) return qv::fail(bad("incomplete header"));
    // The depth range is what layout_of needs for its table index, and a zero maxval would be a
    // divisor in scaled.
    if (h.depth < 1 || h.depth > 4 || h.maxval < 1 || h.maxval > 65535) return qv::fail(bad("unsupported header"));
    // A prefix match, so the variant with an alpha sample counts as well; both of its samples then
    // become 0 or 255.
    h.bitmap = tupltype.starts_with("BLACKANDWHITE");
    if (h.bitmap && h.maxval != 1) return qv::fail(bad("unsupported header"));
    return h;
}

// Depth must be 1 to 4, as it indexes the tables directly.
PixelLayout layout_of(std::uint64_t depth, bool wide) {
    constexpr PixelLayout narrow[] = {PixelLayout::Grey8, PixelLayout::GreyAlpha8, PixelLayout::Rgb8, PixelLayout::Rgba8};
    constexpr PixelLayout broad[] = {PixelLayout::Grey16, PixelLayout::GreyAlpha16, PixelLayout::Rgb16, PixelLayout::Rgba16};
    return wide ? broad[depth - 1] : narrow[depth - 1];
}

// Scales with rounding to nearest, after clamping v to maxval. With maxval 15 and full 255, 7
// gives (7 * 255 + 7) / 15 = 119. The clamp also keeps the product within 32 bits, even for 16-bit
// samples.
std::uint32_t scaled(std::uint32_t v, std::uint32_t maxval, std::uint32_t full) {
    if (maxval == full) return v;
    if (v > maxval) v = maxval;
    return (v * full + maxval / 2) / maxval;
}

}  // namespace

Decoded decode_pnm(Bytes b, const DecodeOptions&, Budget& budget) {
    if (b.size() < 2 || b[0] != 'P' || b[1] < '1' || b[1] > '7') return qv::fail(bad("invalid magic"));
    const int kind = b[1] - '0';
    Reader r{b, 2};
    Header h;
    if (kind == 7) {
        // Drops the rest of the magic line.
        r.line();
        h = QV_TRY(pam_header(r));
    } else {
        if (!r.number(h.width, 0xFFFFFFFFull) || !r.number(h.height, 0xFFFFFFFFull)) return qv::fail(bad("invalid header"));
        h.bitmap = kind == 1 || kind == 4;
        h.depth = (kind == 3 || kind == 6) ? 3 : 1;
        if (!h.bitmap && (!r.number(h.maxval, 65535) || h.maxval == 0)) return qv::fail(bad("invalid maximum value"));
        if (kind >= 4) {
            // Exactly one white-space byte separates the header from a binary raster. Skipping
            // more would eat samples that happen to equal a space or '#'.
            if (r.pos >= b.size() || !r.space(b[r.pos])) return qv::fail(bad("invalid header"));
            ++r.pos;
        }
    }
    const bool wide = h.maxval > 255;
    const bool ascii = kind <= 3;
    const std::uint64_t samples = h.width * h.height * h.depth;
    // A binary raster must be there whole before anything is allocated.
    if (!ascii) {
        // P4 rows are padded to whole bytes, so 10 by 3 pixels take 2 * 3 = 6 bytes. The other
        // binary kinds, P7 bitmaps included, use one or two bytes per sample.
        const unsigned __int128 need = kind == 4 ? static_cast<unsigned __int128>((h.width + 7) / 8) * h.height
                                                 : static_cast<unsigned __int128>(samples) * (wide ? 2 : 1);
        if (need > b.size() - r.pos) return qv::fail(bad("unexpected end of file"));
    } else if (h.width * h.height > b.size() - r.pos) {
        // Every ASCII sample takes at least one byte.
        return qv::fail(bad("unexpected end of file"));
    }
    DecodedImage image;
    QV_CHECK(allocate_pixels(image, h.width, h.height, layout_of(h.depth, wide), budget));
    std::uint8_t* out8 = image.data.get();
    // Both pointers view the same buffer; the one that matches the layout is written.
    auto* out16 = reinterpret_cast<std::uint16_t*>(image.data.get());
    const std::uint32_t full = wide ? 65535 : 255;
    const std::uint8_t* in = b.data() + r.pos;
    for (std::uint64_t i = 0; i < samples; ++i) {
        std::uint32_t v = 0;
        if (kind == 4) {
            // Bits run from the high end of each byte: x = 10 is bit 5 of the row's second byte.
            // With a zero width there are no samples, so the division is not reached.
            const std::uint64_t y = i / h.width, x = i % h.width;
            v = (in[y * ((h.width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
        } else if (kind == 1) {
            // P1 digits may stand without blanks between them, so "101" is three samples and
            // number() would misread it.
            r.skip_blank();
            if (r.pos >= b.size() || (b[r.pos] != '0' && b[r.pos] != '1')) return qv::fail(bad("invalid bitmap sample"));
            v = b[r.pos++] - '0';
        } else if (ascii) {
            std::uint64_t n = 0;
            // Values above the stated maximum are accepted here and clamped in scaled.
            if (!r.number(n, 65535)) return qv::fail(bad("invalid sample"));
            v = static_cast<std::uint32_t>(n);
        } else if (wide) {
            v = be16(in + 2 * i);
        } else {
            v = in[i];
        }
        if (h.bitmap) {
            // PBM: 1 is black. A PAM black-and-white map: 1 is white.
            v = kind == 7 ? (v ? 255 : 0) : (v ? 0 : 255);
        } else {
            v = scaled(v, static_cast<std::uint32_t>(h.maxval), full);
        }
        if (wide) out16[i] = static_cast<std::uint16_t>(v);
        else out8[i] = static_cast<std::uint8_t>(v);
    }
    return image;
}

}  // namespace marvex_image_codec::detail
