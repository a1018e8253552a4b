#include "marvex/marvex-image-codec/codec.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "marvex/marvex-image-codec/decoders.hpp"

namespace marvex_image_codec {

namespace {

struct Word {
    std::string_view word;
    ImageFileFormat format;
};

constexpr Word kWords[] = {
    {"png", ImageFileFormat::Png},     {"jpg", ImageFileFormat::Jpeg},     {"jpe", ImageFileFormat::Jpeg},
    {"jpeg", ImageFileFormat::Jpeg},   {"gif", ImageFileFormat::Gif},      {"webp", ImageFileFormat::WebP},
    {"pbm", ImageFileFormat::Pnm},     {"pam", ImageFileFormat::Pnm},      {"ppm", ImageFileFormat::Pnm},
    {"pgm", ImageFileFormat::Pnm},     {"tif", ImageFileFormat::Tiff},     {"tiff", ImageFileFormat::Tiff},
    {"tga", ImageFileFormat::Tga},     {"dds", ImageFileFormat::Dds},      {"bmp", ImageFileFormat::Bmp},
    {"ico", ImageFileFormat::Ico},     {"hdr", ImageFileFormat::Hdr},      {"exr", ImageFileFormat::OpenExr},
    {"ff", ImageFileFormat::Farbfeld}, {"farbfeld", ImageFileFormat::Farbfeld}, {"avif", ImageFileFormat::Avif},
    {"qoi", ImageFileFormat::Qoi},
};

bool starts_with(std::span<const std::uint8_t> b, std::string_view sig, std::size_t at = 0) {
    if (b.size() < at + sig.size()) return false;
    return std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

struct LayoutInfo {
    unsigned channels;
    unsigned bits;
    bool alpha;
};

constexpr LayoutInfo kLayouts[] = {
    {1, 8, false},  {2, 8, true},  {3, 8, false},  {4, 8, true},  {1, 16, false},
    {2, 16, true},  {3, 16, false}, {4, 16, true}, {3, 32, false}, {4, 32, true},
};

}  // namespace

std::string_view format_name(ImageFileFormat format) {
    switch (format) {
        case ImageFileFormat::Png: return "PNG";
        case ImageFileFormat::Jpeg: return "JPEG";
        case ImageFileFormat::Gif: return "GIF";
        case ImageFileFormat::WebP: return "WebP";
        case ImageFileFormat::Pnm: return "PNM";
        case ImageFileFormat::Tiff: return "TIFF";
        case ImageFileFormat::Tga: return "TGA";
        case ImageFileFormat::Dds: return "DDS";
        case ImageFileFormat::Bmp: return "BMP";
        case ImageFileFormat::Ico: return "ICO";
        case ImageFileFormat::Hdr: return "HDR";
        case ImageFileFormat::OpenExr: return "OpenEXR";
        case ImageFileFormat::Farbfeld: return "farbfeld";
        case ImageFileFormat::Avif: return "AVIF";
        case ImageFileFormat::Qoi: return "QOI";
    }
    return "image";
}

std::optional<ImageFileFormat> format_from_word(std::string_view word) {
    for (const Word& w : kWords) {
        if (w.word == word) return w.format;
    }
    return std::nullopt;
}

std::optional<ImageFileFormat> recognize_format(std::span<const std::uint8_t> b) {
    using F = ImageFileFormat;
    if (starts_with(b, "\x89PNG\r\n\x1a\n")) return F::Png;
    if (starts_with(b, "\xff\xd8\xff")) return F::Jpeg;
    if (starts_with(b, "GIF89a") || starts_with(b, "GIF87a")) return F::Gif;
    if (starts_with(b, "RIFF") && starts_with(b, "WEBP", 8)) return F::WebP;
    if (starts_with(b, "MM\x00*") || starts_with(b, "II*\x00")) return F::Tiff;
    if (starts_with(b, "DDS ")) return F::Dds;
    if (starts_with(b, "BM")) return F::Bmp;
    if (starts_with(b, std::string_view("\x00\x00\x01\x00", 4))) return F::Ico;
    if (starts_with(b, "#?RADIANCE") || starts_with(b, "#?RGBE")) return F::Hdr;
    if (starts_with(b, "v/1\x01")) return F::OpenExr;
    if (starts_with(b, "farbfeld")) return F::Farbfeld;
    if (starts_with(b, "ftypavif", 4) || starts_with(b, "ftypavis", 4)) return F::Avif;
    if (starts_with(b, "qoif")) return F::Qoi;
    if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return F::Pnm;
    return std::nullopt;
}

unsigned channel_count(PixelLayout layout) { return kLayouts[static_cast<int>(layout)].channels; }
unsigned bit_depth(PixelLayout layout) { return kLayouts[static_cast<int>(layout)].bits; }
bool has_alpha(PixelLayout layout) { return kLayouts[static_cast<int>(layout)].alpha; }
bool is_float(PixelLayout layout) { return bit_depth(layout) == 32; }

namespace {
qv::Result<DecodedImage, DecodeError> decode_as(std::span<const std::uint8_t> bytes, ImageFileFormat format,
                                                const DecodeOptions& options, detail::Budget& budget);
}  // namespace

qv::Result<DecodedImage, DecodeError> decode_image(std::span<const std::uint8_t> bytes,
                                                   std::optional<ImageFileFormat> format,
                                                   const DecodeOptions& options) {
    if (!format) format = recognize_format(bytes.first(std::min<std::size_t>(bytes.size(), 16)));
    if (!format) return qv::fail(DecodeError{DecodeErrorKind::Unrecognised, std::string(kUnrecognisedMessage)});
    detail::Budget budget(options.max_alloc);
    auto decoded = decode_as(bytes, *format, options, budget);
    if (!decoded && budget.refused()) return qv::fail(detail::limit_exceeded());
    return decoded;
}

namespace {

qv::Result<DecodedImage, DecodeError> decode_as(std::span<const std::uint8_t> bytes, ImageFileFormat format,
                                                const DecodeOptions& options, detail::Budget& budget) {
    using F = ImageFileFormat;
    switch (format) {
        case F::Png: return detail::decode_png(bytes, options, budget);
        case F::Jpeg: return detail::decode_jpeg(bytes, options, budget);
        case F::Gif: return detail::decode_gif(bytes, options, budget);
        case F::WebP: return detail::decode_webp(bytes, options, budget);
        case F::Pnm: return detail::decode_pnm(bytes, options, budget);
        case F::Tiff: return detail::decode_tiff(bytes, options, budget);
        case F::Dds: return detail::decode_dds(bytes, options, budget);
        case F::Ico: return detail::decode_ico(bytes, options, budget);
        case F::OpenExr: return detail::decode_exr(bytes, options, budget);
        case F::Farbfeld: return detail::decode_farbfeld(bytes, options, budget);
        case F::Qoi: return detail::decode_qoi(bytes, options, budget);
        case F::Tga:
        case F::Hdr:
        case F::Bmp: return detail::decode_stb(bytes, format, options, budget);
        case F::Avif: break;
    }
    return qv::fail(detail::unsupported("The image format AVIF is not supported"));
}

}  // namespace

namespace detail {

DecodeError malformed(std::string message) { return {DecodeErrorKind::Malformed, std::move(message)}; }
DecodeError unsupported(std::string message) { return {DecodeErrorKind::Unsupported, std::move(message)}; }
DecodeError limit_exceeded() { return {DecodeErrorKind::Limit, "Memory limit exceeded"}; }

namespace {

constexpr std::size_t kHeader = 16;  // keeps the blocks 16-byte aligned
thread_local Budget* current_budget = nullptr;

}  // namespace

void* budget_malloc(Budget* budget, std::size_t n) {
    if (n > SIZE_MAX - kHeader) return nullptr;
    if (budget && !budget->take(n + kHeader)) return nullptr;
    auto* p = static_cast<unsigned char*>(std::malloc(n + kHeader));
    if (!p) {
        if (budget) budget->give(n + kHeader);
        return nullptr;
    }
    std::memcpy(p, &n, sizeof n);
    return p + kHeader;
}

void* budget_realloc(Budget* budget, void* old, std::size_t n) {
    if (!old) return budget_malloc(budget, n);
    if (n > SIZE_MAX - kHeader) return nullptr;
    auto* base = static_cast<unsigned char*>(old) - kHeader;
    std::size_t had = 0;
    std::memcpy(&had, base, sizeof had);
    if (budget && n > had && !budget->take(n - had)) return nullptr;
    auto* p = static_cast<unsigned char*>(std::realloc(base, n + kHeader));
    if (!p) {
        if (budget && n > had) budget->give(n - had);
        return nullptr;
    }
    if (budget && n < had) budget->give(had - n);
    std::memcpy(p, &n, sizeof n);
    return p + kHeader;
}

void budget_free(Budget* budget, void* p) {
    if (!p) return;
    auto* base = static_cast<unsigned char*>(p) - kHeader;
    std::size_t had = 0;
    std::memcpy(&had, base, sizeof had);
    if (budget) budget->give(had + kHeader);
    std::free(base);
}

Budget* thread_budget() { return current_budget; }

namespace {

// Large pixel buffers fault in 2 MiB pages where the kernel allows it.
void advise_huge_pages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (bytes < 4 * kHuge) return;
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

BudgetScope::BudgetScope(Budget& budget) : previous_(current_budget) { current_budget = &budget; }
BudgetScope::~BudgetScope() { current_budget = previous_; }

qv::Status<DecodeError> allocate_pixels(DecodedImage& image, std::uint64_t width, std::uint64_t height,
                                        PixelLayout layout, Budget& budget) {
    if (width > UINT32_MAX || height > UINT32_MAX) return qv::fail(limit_exceeded());
    const std::uint64_t per_pixel = channel_count(layout) * bytes_per_sample(layout);
    unsigned __int128 total = static_cast<unsigned __int128>(width) * height * per_pixel;
    if (total > budget.left()) return qv::fail(limit_exceeded());
    const auto bytes = static_cast<std::size_t>(total);
    std::uint8_t* data = new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes];
    if (!data) return qv::fail(limit_exceeded());
    budget.take(bytes);
    advise_huge_pages(data, bytes);
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.layout = layout;
    image.data.reset(data);
    image.size_bytes = bytes;
    return qv::Ok{};
}

}  // namespace detail

}  // namespace marvex_image_codec
