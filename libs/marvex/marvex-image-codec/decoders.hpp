// What the decoders of each format share: their entry points, the allocation budget of one decode,
// the start of a row decode and the error builders. Internal to the codec library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "marvex/marvex-image-codec/codec.hpp"

namespace marvex_image_codec::detail {

using Decoded = qv::Result<DecodedImage, DecodeError>;
using Streamed = qv::Status<DecodeError>;
using Bytes = std::span<const std::uint8_t>;

DecodeError malformed(std::string message);
DecodeError unsupported(std::string message);
DecodeError limit_exceeded();
DecodeError refused();

// What one decode may still allocate. The decoders charge the pixel buffer and their own working
// memory to it; the C libraries with allocator hooks allocate through `budget_malloc`.
class Budget {
public:
    explicit Budget(std::size_t bytes) : left_(bytes) {}
    bool take(std::size_t n) {
        if (n > left_) {
            refused_ = true;
            return false;
        }
        left_ -= n;
        return true;
    }
    void give(std::size_t n) { left_ += n; }
    std::size_t left() const { return left_; }
    // Some allocation was refused: a failure of the decode is then the Limit error.
    bool refused() const { return refused_; }

private:
    std::size_t left_;
    bool refused_ = false;
};

// malloc, realloc and free charged to a budget (each block remembers its size in a header).
// A refused allocation yields null.
void* budget_malloc(Budget* budget, std::size_t n);
void* budget_realloc(Budget* budget, void* p, std::size_t n);
void budget_free(Budget* budget, void* p);

// The budget of the decode running on this thread, for libraries whose hooks carry no context
// (stb_image, qoi.h). Set for the length of one decode by BudgetScope.
Budget* thread_budget();
class BudgetScope {
public:
    explicit BudgetScope(Budget& budget);
    ~BudgetScope();
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    Budget* previous_;
};

// Sizes the image and allocates its samples (uninitialised) within the budget; the Limit error when
// the size overflows or exceeds what is left.
qv::Status<DecodeError> allocate_pixels(DecodedImage& image, std::uint64_t width, std::uint64_t height,
                                        PixelLayout layout, Budget& budget);

// Allocates an image's samples (uninitialised) outside any budget; false when memory runs out.
bool allocate_samples(DecodedImage& image, std::uint32_t width, std::uint32_t height, PixelLayout layout);

// The start of a row decode: charges the image's pixels to the budget as allocate_pixels would (the
// same Limit error), without allocating them, then calls the sink's begin (Refused when it says no).
qv::Status<DecodeError> begin_rows(RowSink& sink, const ImageHeader& header, Budget& budget);

// How many rows of `row_bytes` a decoder's band buffer holds: about 4 MiB of them, at least one,
// at most the image's height.
std::uint32_t band_rows(std::size_t row_bytes, std::uint32_t height);

// Reads a byte order from a buffer.
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
inline std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// PNG and JPEG decode band by band; decode_image collects their bands into one image.
Streamed decode_png(Bytes bytes, const DecodeOptions& options, Budget& budget, RowSink& sink);
Streamed decode_jpeg(Bytes bytes, const DecodeOptions& options, Budget& budget, RowSink& sink);
// A PNG decoded into one image (an icon's embedded PNG).
Decoded decode_png_image(Bytes bytes, const DecodeOptions& options, Budget& budget);
Decoded decode_gif(Bytes bytes, const DecodeOptions& options, Budget& budget);
Decoded decode_webp(Bytes bytes, const DecodeOptions& options, Budget& budget);
Decoded decode_pnm(Bytes bytes, const DecodeOptions& options, Budget& budget);
Decoded decode_tiff(Bytes bytes, const DecodeOptions& options, Budget& budget);
Decoded decode_dds(Bytes bytes, const DecodeOptions& options, Budget& budget);
Decoded decode_ico(Bytes bytes, const DecodeOptions& options, Budget& budget);
Decoded decode_exr(Bytes bytes, const DecodeOptions& options, Budget& budget);
Decoded decode_farbfeld(Bytes bytes, const DecodeOptions& options, Budget& budget);
Decoded decode_qoi(Bytes bytes, const DecodeOptions& options, Budget& budget);
// stb_image: TGA, Radiance HDR and BMP.
Decoded decode_stb(Bytes bytes, ImageFileFormat format, const DecodeOptions& options, Budget& budget);

}  // namespace marvex_image_codec::detail
