// Any byte string either decodes to an image within the limit or fails with an error value; nothing
// crashes, leaks or allocates past the limit; a row decode of it hands over only bands that lie inside
// the image it announced. A first byte picks the format hint (or none).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "marvex/marvex-image-codec/codec.hpp"

namespace {

// Aborts on a band outside the announced image or before the announcement.
class BoundsSink final : public marvex_image_codec::RowSink {
public:
    bool begin(const marvex_image_codec::ImageHeader& header) override {
        if (began_) std::abort();
        began_ = true;
        header_ = header;
        return true;
    }
    void rows(const marvex_image_codec::RowBand& band) override {
        using namespace marvex_image_codec;
        if (!began_ || band.rows == 0 || band.columns == 0 || band.row_step == 0 || band.column_step == 0) std::abort();
        const std::uint64_t last_row = band.first_row + std::uint64_t{band.rows - 1} * band.row_step;
        const std::uint64_t last_column = band.first_column + std::uint64_t{band.columns - 1} * band.column_step;
        const std::size_t pixel = channel_count(header_.layout) * bytes_per_sample(header_.layout);
        if (last_row >= header_.height || last_column >= header_.width) std::abort();
        if (band.stride < std::size_t{band.columns} * pixel) std::abort();
    }

private:
    bool began_ = false;
    marvex_image_codec::ImageHeader header_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace marvex_image_codec;
    if (size == 0) return 0;
    DecodeOptions options;  // imread's limit
    options.palette_indices = (data[0] & 0x80) != 0;
    std::optional<ImageFileFormat> format;
    const unsigned pick = data[0] & 0x1F;
    if (pick <= static_cast<unsigned>(ImageFileFormat::Qoi)) format = static_cast<ImageFileFormat>(pick);
    auto decoded = decode_image({data + 1, size - 1}, format, options);
    if (decoded) {
        const DecodedImage& image = *decoded;
        if (image.size_bytes != image.sample_count() * bytes_per_sample(image.layout)) std::abort();
        if (image.size_bytes > options.max_alloc) std::abort();
        if (!image.colormap.empty() && image.layout != PixelLayout::Grey8) std::abort();
    } else if (decoded.error().message.empty()) {
        std::abort();
    }
    BoundsSink sink;
    auto streamed = decode_image_rows({data + 1, size - 1}, sink, format, options);
    if (bool(streamed) != bool(decoded)) std::abort();
    return 0;
}
