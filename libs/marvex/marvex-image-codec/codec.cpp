/*
 * Decodes image files held in memory: it settles the format, runs that format's decoder under one
 * Budget per call, and returns a whole image or passes rows to a receiver. The PNG and JPEG
 * decoders push rows into a RowSink, and ImageCollector is the sink that builds an image from
 * them. The other decoders build an image first, and hand_over slices it into bands when rows are
 * wanted. Both entry points turn a failure under a refused budget into the limit error. The detail
 * functions give the decoders counted allocation, pixel buffers and the opening step of a row
 * decode.
 */
#include "marvex/marvex-image-codec/codec.hpp"

#include <sys/mman.h>

#include <algorithm>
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

// The lookup compares whole words exactly, so a word must be listed here in the lower-case form
// that callers pass in.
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
    // The length test comes first so that a buffer shorter than the signature, or ending before
    // the offset, is a mismatch and is not read past its end.
    if (b.size() < at + sig.size()) return false;
    return std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

struct LayoutInfo {
    unsigned channels;
    unsigned bits;
    bool alpha;
};

// Indexed by the numeric value of PixelLayout, so the rows must stay in the order of its
// enumerators; a new layout needs its row at the same position. The 32-bit rows are the float
// ones, which is_float relies on.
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
    // The second byte may be any digit from 1 to 7, so this test compares bytes instead of calling
    // starts_with.
    if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return F::Pnm;
    return std::nullopt;
}

unsigned channel_count(PixelLayout layout) { return kLayouts[static_cast<int>(layout)].channels; }
unsigned bit_depth(PixelLayout layout) { return kLayouts[static_cast<int>(layout)].bits; }
bool has_alpha(PixelLayout layout) { return kLayouts[static_cast<int>(layout)].alpha; }
bool is_float(PixelLayout layout) { return bit_depth(layout) == 32; }

namespace {

// A row decode's bands gathered into one interleaved image; the pixels were charged to the budget
// when the decode began.
class ImageCollector final : public RowSink {
public:
    DecodedImage image;
    bool out_of_memory = false;

    bool begin(const ImageHeader& header) override {
        if (!detail::allocate_samples(image, header.width, header.height, header.layout)) {
            // Remembered so that collect can tell a failed allocation from a real refusal; the
            // decoder sees just a false return in both cases.
            out_of_memory = true;
            return false;
        }
        image.colormap.assign(header.colormap.begin(), header.colormap.end());
        return true;
    }

    void rows(const RowBand& band) override {
        const std::size_t pixel = channel_count(image.layout) * bytes_per_sample(image.layout);
        // The stride of the assembled image, which has no padding between rows; the band's own
        // stride applies to the source only.
        const std::size_t stride = std::size_t{image.width} * pixel;
        for (std::uint32_t r = 0; r < band.rows; ++r) {
            const std::uint8_t* from = band.samples + r * band.stride;
            // Places band row r at its image row: with first_row 4 and row_step 8, rows 0, 1 and 2
            // go to image rows 4, 12 and 20.
            std::uint8_t* to = image.data.get() + std::size_t{band.first_row + r * band.row_step} * stride +
                               std::size_t{band.first_column} * pixel;
            // Adjacent pixels can be copied as one run; the loop below serves the sparse bands of
            // interlaced images.
            if (band.column_step == 1) {
                std::memcpy(to, from, std::size_t{band.columns} * pixel);
                continue;
            }
            for (std::uint32_t i = 0; i < band.columns; ++i) {
                // Scatters single pixels and leaves the gaps for other bands to fill. For Rgb8
                // with first_column 4 and column_step 8, pixels 0 and 1 land at bytes 12 and 36 of
                // the row.
                std::memcpy(to + std::size_t{i} * band.column_step * pixel, from + i * pixel, pixel);
            }
        }
    }
};

// A row decode gathered into one image.
template <class Decode>
detail::Decoded collect(Decode&& decode) {
    ImageCollector collector;
    auto streamed = decode(collector);
    if (!streamed) {
        // The decoder reports a false begin as a refusal by the receiver, but here the receiver is
        // our own collector, so a failed allocation is reported as the limit instead.
        if (collector.out_of_memory) return qv::fail(detail::limit_exceeded());
        return qv::fail(std::move(streamed).error());
    }
    return std::move(collector.image);
}

// The decoders that give a whole image.
qv::Result<DecodedImage, DecodeError> decode_whole(std::span<const std::uint8_t> bytes, ImageFileFormat format,
                                                   const DecodeOptions& options, detail::Budget& budget) {
    using F = ImageFileFormat;
    switch (format) {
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
        // PNG and JPEG do not get here, because both callers test streams() first and send those
        // two to stream_as; that is why the error below can name AVIF.
        case F::Png:
        case F::Jpeg:
        case F::Avif: break;
    }
    return qv::fail(detail::unsupported("The image format AVIF is not supported"));
}

bool streams(ImageFileFormat format) { return format == ImageFileFormat::Png || format == ImageFileFormat::Jpeg; }

detail::Streamed stream_as(std::span<const std::uint8_t> bytes, ImageFileFormat format, const DecodeOptions& options,
                           detail::Budget& budget, RowSink& sink) {
    if (format == ImageFileFormat::Png) return detail::decode_png(bytes, options, budget, sink);
    // Everything but PNG is taken for JPEG, so call this only for formats that streams() accepts.
    // A format added there needs its own branch here.
    return detail::decode_jpeg(bytes, options, budget, sink);
}

// A whole decoded image handed to a sink in bands of rows.
detail::Streamed hand_over(const DecodedImage& image, RowSink& sink) {
    // The header's colormap is a view into the image, which must therefore outlive the use of the
    // sink.
    if (!sink.begin({image.width, image.height, image.layout, image.colormap})) return qv::fail(detail::refused());
    const std::size_t stride = std::size_t{image.width} * channel_count(image.layout) * bytes_per_sample(image.layout);
    if (stride == 0) return qv::Ok{};  // an image without columns has no rows to hand over
    const std::uint32_t band = detail::band_rows(stride, image.height);
    // With 4800-byte rows and a height of 1100, band_rows gives 873, so the sink receives rows 0
    // to 872 and then the remaining 227.
    for (std::uint32_t y = 0; y < image.height; y += band) {
        RowBand rows;
        rows.samples = image.data.get() + y * stride;
        rows.stride = stride;
        rows.first_row = y;
        rows.rows = std::min(band, image.height - y);
        rows.columns = image.width;
        sink.rows(rows);
    }
    return qv::Ok{};
}

std::optional<ImageFileFormat> format_of(std::span<const std::uint8_t> bytes, std::optional<ImageFileFormat> format) {
    // A given format wins without a look at the bytes; a wrong hint surfaces as an error from that
    // format's decoder, not as a second guess.
    if (format) return format;
    // The furthest signature test ends at byte 12 (WEBP at offset 8, ftypavif at offset 4), so 16
    // bytes cover them all.
    return recognize_format(bytes.first(std::min<std::size_t>(bytes.size(), 16)));
}

DecodeError unrecognised() { return {DecodeErrorKind::Unrecognised, std::string(kUnrecognisedMessage)}; }

}  // namespace

qv::Result<DecodedImage, DecodeError> decode_image(std::span<const std::uint8_t> bytes,
                                                   std::optional<ImageFileFormat> format,
                                                   const DecodeOptions& options) {
    format = format_of(bytes, format);
    if (!format) return qv::fail(unrecognised());
    detail::Budget budget(options.max_alloc);
    auto decoded = streams(*format)
                       ? collect([&](RowSink& sink) { return stream_as(bytes, *format, options, budget, sink); })
                       : decode_whole(bytes, *format, options, budget);
    // Once the budget has turned down a request, the decoder's own error may only describe the
    // consequence, so the caller gets the limit error in its place. A decode that succeeded anyway
    // is left alone.
    if (!decoded && budget.refused()) return qv::fail(detail::limit_exceeded());
    return decoded;
}

qv::Status<DecodeError> decode_image_rows(std::span<const std::uint8_t> bytes, RowSink& sink,
                                          std::optional<ImageFileFormat> format, const DecodeOptions& options) {
    format = format_of(bytes, format);
    if (!format) return qv::fail(unrecognised());
    detail::Budget budget(options.max_alloc);
    detail::Streamed streamed = qv::Ok{};
    if (streams(*format)) {
        streamed = stream_as(bytes, *format, options, budget, sink);
    } else {
        auto decoded = decode_whole(bytes, *format, options, budget);
        // The whole image stays alive until hand_over returns, so its bands can point straight
        // into the image's buffer.
        streamed = decoded ? hand_over(*decoded, sink) : detail::Streamed(qv::fail(std::move(decoded).error()));
    }
    // A refusal by the receiver keeps its own kind even if the budget also turned something down;
    // other failures follow the same rule as in decode_image.
    if (!streamed && streamed.error().kind != DecodeErrorKind::Refused && budget.refused()) {
        return qv::fail(detail::limit_exceeded());
    }
    return streamed;
}

namespace detail {

// Draws on the caller's budget and does not look at budget.refused() itself, so turning such a
// failure into the limit error is left to the entry point that owns the budget.
Decoded decode_png_image(Bytes bytes, const DecodeOptions& options, Budget& budget) {
    return collect([&](RowSink& sink) { return decode_png(bytes, options, budget, sink); });
}

DecodeError malformed(std::string message) { return {DecodeErrorKind::Malformed, std::move(message)}; }
DecodeError unsupported(std::string message) { return {DecodeErrorKind::Unsupported, std::move(message)}; }
DecodeError limit_exceeded() { return {DecodeErrorKind::Limit, "Memory limit exceeded"}; }
DecodeError refused() { return {DecodeErrorKind::Refused, "The image was refused by its receiver"}; }

namespace {

constexpr std::size_t kHeader = 16;  // keeps the blocks 16-byte aligned
// Null outside any BudgetScope; being thread-local, it keeps decodes on different threads from
// charging each other's budgets.
thread_local Budget* current_budget = nullptr;

}  // namespace

// Stores the requested size in a header before the block, so that realloc and free can settle the
// budget without being told the size. A request for 100 bytes charges 116 and returns the address
// 16 bytes into the allocation. A null budget skips the accounting but keeps the header.
void* budget_malloc(Budget* budget, std::size_t n) {
    // Guards the additions of kHeader below against wrapping around to a tiny allocation.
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
    // Only the growth is charged, since the header and the old size are already paid for: going
    // from 100 to 300 bytes takes 200. Charging before the realloc means a refusal leaves the old
    // block valid and unchanged.
    if (budget && n > had && !budget->take(n - had)) return nullptr;
    auto* p = static_cast<unsigned char*>(std::realloc(base, n + kHeader));
    if (!p) {
        if (budget && n > had) budget->give(n - had);
        return nullptr;
    }
    // A shrink is credited only once realloc has succeeded; on failure the old block and its
    // charge both stand.
    if (budget && n < had) budget->give(had - n);
    // realloc carried the old size over in the header, so it must be replaced or the next resize
    // or free would settle the wrong amount.
    std::memcpy(p, &n, sizeof n);
    return p + kHeader;
}

// Pass the same budget that the block was allocated with, because the header records the size but
// not the owner. The size has to be read before the block is freed.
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
    // Rounds the start up and the end down to 2 MiB boundaries, so the advice covers only whole
    // huge pages inside the buffer. A 10 MiB buffer at address 3 MiB gives the range from 4 to 12
    // MiB. The result is ignored because the buffer works the same without huge pages.
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

// Saving the previous budget lets scopes nest; they must end in reverse order on the thread that
// opened them.
BudgetScope::BudgetScope(Budget& budget) : previous_(current_budget) { current_budget = &budget; }
BudgetScope::~BudgetScope() { current_budget = previous_; }

namespace {

// The bytes of the image's samples, when they fit in what is left of the budget.
qv::Result<std::size_t, DecodeError> pixel_bytes(std::uint64_t width, std::uint64_t height, PixelLayout layout,
                                                 const Budget& budget) {
    // This bound makes the later casts to 32 bits lossless.
    if (width > UINT32_MAX || height > UINT32_MAX) return qv::fail(limit_exceeded());
    const std::uint64_t per_pixel = channel_count(layout) * bytes_per_sample(layout);
    // Two 32-bit sides times up to 16 bytes a pixel can reach 68 bits, so a 64-bit product could
    // wrap and pass the test below. The size is only compared here; charging it is up to the
    // caller.
    unsigned __int128 total = static_cast<unsigned __int128>(width) * height * per_pixel;
    if (total > budget.left()) return qv::fail(limit_exceeded());
    return static_cast<std::size_t>(total);
}

}  // namespace

bool allocate_samples(DecodedImage& image, std::uint32_t width, std::uint32_t height, PixelLayout layout) {
    const std::size_t bytes = std::size_t{width} * height * channel_count(layout) * bytes_per_sample(layout);
    // The array is left uninitialised, so a decoder must write every sample. A zero-sized image
    // still gets one byte, which keeps data non-null, while size_bytes stays 0.
    std::uint8_t* data = new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes];
    // Nothing in the image has been changed yet when this fails.
    if (!data) return false;
    advise_huge_pages(data, bytes);
    image.width = width;
    image.height = height;
    image.layout = layout;
    image.data.reset(data);
    image.size_bytes = bytes;
    return true;
}

qv::Status<DecodeError> allocate_pixels(DecodedImage& image, std::uint64_t width, std::uint64_t height,
                                        PixelLayout layout, Budget& budget) {
    const std::size_t bytes = QV_TRY(pixel_bytes(width, height, layout, budget));
    if (!allocate_samples(image, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), layout)) {
        return qv::fail(limit_exceeded());
    }
    // pixel_bytes has just shown that the amount fits, and charging after the allocation means a
    // failed one leaves nothing to give back.
    budget.take(bytes);
    return qv::Ok{};
}

qv::Status<DecodeError> begin_rows(RowSink& sink, const ImageHeader& header, Budget& budget) {
    // Charged before the sink hears of the image, so an image over the limit fails without a call
    // to begin.
    budget.take(QV_TRY(pixel_bytes(header.width, header.height, header.layout, budget)));
    if (!sink.begin(header)) return qv::fail(refused());
    return qv::Ok{};
}

std::uint32_t band_rows(std::size_t row_bytes, std::uint32_t height) {
    constexpr std::size_t kBandBytes = std::size_t{4} << 20;
    constexpr std::size_t kMostRows = 1024;
    // The quotient is 0 for a row above 4 MiB, so the lower bound of 1 keeps hand_over's loop
    // advancing. Rows of 390 bytes would allow 10754 and are capped at 1024.
    const std::size_t rows = std::clamp<std::size_t>(kBandBytes / std::max<std::size_t>(row_bytes, 1), 1, kMostRows);
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, std::min<std::size_t>(rows, height)));
}

}  // namespace detail

}  // namespace marvex_image_codec
