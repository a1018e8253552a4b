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

#include <cstring>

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

}  // namespace

Decoded decode_stb(Bytes bytes, ImageFileFormat format, const DecodeOptions&, Budget& budget) {
    const std::string name(format == ImageFileFormat::Tga ? "Tga" : format == ImageFileFormat::Hdr ? "Hdr" : "Bmp");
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
