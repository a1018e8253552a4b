// TGA, Radiance HDR and BMP through stb_image, whose loaders are called directly so that the format
// given is the one decoded. stb_image reads zeros past the end of its input; the data is fed through
// callbacks that notice a read past the end, so truncated data fails instead.
#include "marvex/marvex-image-codec/decoders.hpp"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_ONLY_HDR
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_ASSERT(x) ((void)0)
#define STBI_MALLOC(n) marvex_image_codec::detail::budget_malloc(marvex_image_codec::detail::thread_budget(), (n))
#define STBI_REALLOC(p, n) marvex_image_codec::detail::budget_realloc(marvex_image_codec::detail::thread_budget(), (p), (n))
#define STBI_FREE(p) marvex_image_codec::detail::budget_free(marvex_image_codec::detail::thread_budget(), (p))
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace marvex_image_codec::detail {

namespace {

struct Feed {
    Bytes bytes;
    std::size_t pos = 0;
    bool past_end = false;
};

int feed_read(void* user, char* data, int size) {
    auto& f = *static_cast<Feed*>(user);
    const std::size_t left = f.bytes.size() - f.pos;
    if (left == 0) {
        f.past_end = true;
        return 0;
    }
    const std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(size));
    std::memcpy(data, f.bytes.data() + f.pos, n);
    f.pos += n;
    return static_cast<int>(n);
}

void feed_skip(void* user, int n) {
    auto& f = *static_cast<Feed*>(user);
    if (n < 0) {
        f.pos -= std::min<std::size_t>(f.pos, static_cast<std::size_t>(-static_cast<long>(n)));
        return;
    }
    if (static_cast<std::size_t>(n) > f.bytes.size() - f.pos) {
        f.past_end = true;
        f.pos = f.bytes.size();
        return;
    }
    f.pos += static_cast<std::size_t>(n);
}

int feed_eof(void* user) {
    auto& f = *static_cast<Feed*>(user);
    return f.pos >= f.bytes.size();
}

PixelLayout layout_of(int comp, bool hdr) {
    if (hdr) return comp == 4 ? PixelLayout::Rgba32F : PixelLayout::Rgb32F;
    switch (comp) {
        case 1: return PixelLayout::Grey8;
        case 2: return PixelLayout::GreyAlpha8;
        case 3: return PixelLayout::Rgb8;
        default: return PixelLayout::Rgba8;
    }
}

// The fewest bytes the file can hold for the size its header states (stb_image would otherwise decode
// a whole image of zeros past the end of a short file before its end is noticed); none when the header
// cannot be read, which the loader then reports.
std::optional<unsigned __int128> least_size(Bytes b, ImageFileFormat format) {
    using U = unsigned __int128;
    if (format == ImageFileFormat::Tga) {
        if (b.size() < 18) return U{18};
        const U colormap = b[1] ? U{le16(b.data() + 5)} * ((b[7] + 7) / 8) : 0;
        const U pixels = U{le16(b.data() + 12)} * le16(b.data() + 14);
        const U depth = (b[16] + 7) / 8;
        const U head = 18 + U{b[0]} + colormap;
        return b[2] >= 9 ? head + (pixels + 127) / 128 * (1 + depth) : head + pixels * depth;
    }
    if (format == ImageFileFormat::Bmp) {
        if (b.size() < 26) return U{26};
        U width = 0, height = 0, depth = 0;
        if (le32(b.data() + 14) == 12) {  // OS/2 header
            width = le16(b.data() + 18), height = le16(b.data() + 20), depth = le16(b.data() + 24);
        } else {
            if (b.size() < 34) return U{34};
            const std::uint32_t compression = le32(b.data() + 30);
            if (compression == 1 || compression == 2) return std::nullopt;  // run-length data: refused
            width = static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(le32(b.data() + 18)))));
            height = static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(le32(b.data() + 22)))));
            depth = le16(b.data() + 28);
        }
        return U{le32(b.data() + 10)} + (width * depth + 31) / 32 * 4 * height;
    }
    // Radiance: the resolution line after the blank line ending the header; each scanline takes at
    // least its run-length header and two bytes per run of at most 127 samples in each of 4 channels.
    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    const std::size_t blank = text.find("\n\n");
    if (blank == std::string_view::npos) return std::nullopt;
    long long h = 0, w = 0;
    char y[3] = {}, x[3] = {};
    const std::string line(text.substr(blank + 2, std::min<std::size_t>(64, text.size() - blank - 2)));
    if (std::sscanf(line.c_str(), "%2s %lld %2s %lld", y, &h, x, &w) != 4 || h <= 0 || w <= 0) return std::nullopt;
    const U runs = (U(w) + 126) / 127;
    return U(h) * std::min<U>(U(w) * 4, 4 + 8 * runs);
}

}  // namespace

Decoded decode_stb(Bytes bytes, ImageFileFormat format, const DecodeOptions&, Budget& budget) {
    const std::string name(format == ImageFileFormat::Tga ? "Tga" : format == ImageFileFormat::Hdr ? "Hdr" : "Bmp");
    if (auto least = least_size(bytes, format); least && *least > bytes.size()) {
        return qv::fail(malformed("Format error decoding " + name + ": unexpected end of file"));
    }
    BudgetScope scope(budget);
    Feed feed{bytes};
    stbi_io_callbacks callbacks{feed_read, feed_skip, feed_eof};
    stbi__context s;
    stbi__start_callbacks(&s, &callbacks, &feed);
    stbi__result_info ri{};
    ri.bits_per_channel = 8;
    int w = 0, h = 0, comp = 0;
    void* pixels = nullptr;
    switch (format) {
        case ImageFileFormat::Tga: pixels = stbi__tga_load(&s, &w, &h, &comp, 0, &ri); break;
        case ImageFileFormat::Hdr: pixels = stbi__hdr_load(&s, &w, &h, &comp, 0, &ri); break;
        default: pixels = stbi__bmp_load(&s, &w, &h, &comp, 0, &ri); break;
    }
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        if (feed.past_end) return qv::fail(malformed("Format error decoding " + name + ": unexpected end of file"));
        return qv::fail(malformed("Format error decoding " + name + ": " + (reason ? reason : "invalid data")));
    }
    struct Release {
        void* p;
        ~Release() { STBI_FREE(p); }
    } release{pixels};
    if (feed.past_end) return qv::fail(malformed("Format error decoding " + name + ": unexpected end of file"));
    if (comp < 1 || comp > 4 || ri.bits_per_channel != 8) return qv::fail(malformed("Format error decoding " + name + ": unsupported layout"));
    DecodedImage image;
    QV_CHECK(allocate_pixels(image, w, h, layout_of(comp, format == ImageFileFormat::Hdr), budget));
    std::memcpy(image.data.get(), pixels, image.size_bytes);
    return image;
}

}  // namespace marvex_image_codec::detail
