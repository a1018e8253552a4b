// Any byte string either decodes to an image within the limit or fails with an error value; nothing
// crashes, leaks or allocates past the limit. A first byte picks the format hint (or none).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "marvex/marvex-image-codec/codec.hpp"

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
    return 0;
}
