// imread's decoding: the format hint, the codec call under the 512 MiB limit, and the decoded
// samples as column-major arrays with the colour channel last and alpha split off.
#include <algorithm>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/image/image_read.hpp"

namespace marvex_runtime::builtins::image {

namespace codec = marvex_image_codec;

namespace {

// Channels [first, first + count) of the pixels, plane after plane, each column top to bottom. Rows
// are read in order a strip of columns at a time into a small buffer, whose columns are then appended:
// the result is written once, in order, never cleared first.
template <class T>
std::vector<double> planes(const T* samples, std::size_t w, std::size_t h, unsigned per_pixel, unsigned first,
                           unsigned count) {
    std::vector<double> out;
    out.reserve(w * h * count);
    marvex_builtins::advise_huge_pages(out.data(), w * h * count * sizeof(double));
    if (w == 0 || h == 0) return out;
    const std::size_t strip = std::clamp<std::size_t>((std::size_t{1} << 17) / h, 1, 64);
    std::vector<double> columns(strip * h);
    for (unsigned c = first; c < first + count; ++c) {
        for (std::size_t x0 = 0; x0 < w; x0 += strip) {
            const std::size_t n = std::min(strip, w - x0);
            for (std::size_t y = 0; y < h; ++y) {
                const T* row = samples + (y * w + x0) * per_pixel + c;
                double* to = columns.data() + y;
                for (std::size_t k = 0; k < n; ++k) to[k * h] = static_cast<double>(row[k * per_pixel]);
            }
            out.insert(out.end(), columns.data(), columns.data() + n * h);
        }
    }
    return out;
}

template <class T>
ImreadResult<ImageArrays> arrays_of(const T* samples, const codec::DecodedImage& image, NumericDType dtype) {
    const std::size_t w = image.width, h = image.height;
    const unsigned per_pixel = codec::channel_count(image.layout);
    const unsigned colours = per_pixel >= 3 ? 3 : 1;
    Shape shape = colours == 1 ? Shape{h, w} : Shape{h, w, 3};
    auto tensor = marvex_builtins::make_tensor_with_dtype(planes(samples, w, h, per_pixel, 0, colours), std::move(shape), dtype);
    if (!tensor) return qv::fail(imread_error(kShape, std::move(tensor).error()));
    ImageArrays out{std::move(*tensor), std::nullopt};
    if (codec::has_alpha(image.layout)) {
        auto alpha = marvex_builtins::make_tensor_with_dtype(planes(samples, w, h, per_pixel, per_pixel - 1, 1), Shape{h, w}, dtype);
        if (!alpha) return qv::fail(imread_error(kShape, std::move(alpha).error()));
        out.alpha = std::move(*alpha);
    }
    return out;
}

}  // namespace

ImreadResult<codec::ImageFileFormat> parse_format_hint(std::string_view hint) {
    std::string word(trim_unicode_space(hint));
    word.erase(0, word.find_first_not_of('.') == std::string::npos ? word.size() : word.find_first_not_of('.'));
    word = ascii_lower(word);
    if (word.empty()) return qv::fail(imread_error(kInvalidFormat, "format hint must not be empty"));
    if (auto format = codec::format_from_word(word)) return *format;
    return qv::fail(imread_error(kUnsupportedFormat, "unsupported image format '" + word + "'"));
}

ImreadResult<codec::DecodedImage> decode_image(std::span<const std::uint8_t> bytes, std::optional<codec::ImageFileFormat> format) {
    auto decoded = codec::decode_image(bytes, format, codec::DecodeOptions{});
    if (!decoded) return qv::fail(imread_error(kDecode, "unable to decode image: " + decoded.error().message));
    return std::move(*decoded);
}

ImreadResult<ImageArrays> image_to_arrays(codec::DecodedImage image) {
    switch (codec::bit_depth(image.layout)) {
        case 8: return arrays_of(image.samples8(), image, NumericDType::U8);
        case 16: return arrays_of(image.samples16(), image, NumericDType::U16);
        default: return arrays_of(image.samples32f(), image, NumericDType::F32);
    }
}

BuiltinResult empty_image_output() {
    auto empty = make_tensor({}, Shape{0, 0});
    if (!empty) return qv::fail(imread_error(kShape, std::move(empty).error()));
    return Value(std::move(*empty));
}

}  // namespace marvex_runtime::builtins::image
