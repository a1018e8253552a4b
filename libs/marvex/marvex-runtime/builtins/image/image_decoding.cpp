// imread's decoding: the format hint, and the codec's row decode under the 512 MiB limit written
// straight into column-major arrays with the colour channel last and alpha split off.
#include <algorithm>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "marvex/marvex-runtime/builtins/image/image_read.hpp"

namespace marvex_runtime::builtins::image {

namespace codec = marvex_image_codec;
using marvex_builtins::CowVec;

namespace {

// Row tiles of at most this many rows are placed at once: one run of doubles per column and channel.
constexpr std::uint32_t kTileRows = 512;
// Arrays of this many bytes or more are written around the cache (see StreamStore).
constexpr std::size_t kStreamFrom = std::size_t{16} << 20;

// A sample stored as it is.
struct PlainStore {
    static void put(double* to, double v) { *to = v; }
    static void fence() {}
};

// A sample stored past the cache. A band's runs are scattered over the whole array, so each line a
// plain store touches is first read from memory; a large array is not read back before the decode
// ends anyway.
#if defined(__x86_64__)
struct StreamStore {
    static void put(double* to, double v) {
        long long bits;
        std::memcpy(&bits, &v, sizeof bits);
        _mm_stream_si64(reinterpret_cast<long long*>(to), bits);
    }
    static void fence() { _mm_sfence(); }
};
#else
using StreamStore = PlainStore;
#endif

// The samples of `band` rows [r0, r0 + n) placed in the column-major planes: for each column, its C
// channels go to the colour planes (the first K samples) and the alpha plane (the last sample).
// Full rows write one contiguous run per column and plane; the sparse rows of an interlaced pass
// are placed one by one.
template <class T, unsigned C, class Store>
void place_tile(const codec::RowBand& band, std::uint32_t r0, std::uint32_t n, double* const* planes, unsigned planes_n,
                std::size_t h) {
    constexpr unsigned K = C >= 3 ? 3 : 1;
    const T* rows[kTileRows];
    for (std::uint32_t r = 0; r < n; ++r) rows[r] = reinterpret_cast<const T*>(band.samples + (r0 + r) * band.stride);
    const bool alpha = planes_n > K;
    if (band.row_step == 1 && band.column_step == 1) {
        const std::size_t y0 = band.first_row + r0;
        for (std::uint32_t i = 0; i < band.columns; ++i) {
            const std::size_t at = (std::size_t{band.first_column} + i) * h + y0;
            for (unsigned c = 0; c < K; ++c) {
                double* to = planes[c] + at;
                for (std::uint32_t r = 0; r < n; ++r) Store::put(to + r, static_cast<double>(rows[r][i * C + c]));
            }
            if (alpha) {
                double* to = planes[K] + at;
                for (std::uint32_t r = 0; r < n; ++r) Store::put(to + r, static_cast<double>(rows[r][i * C + C - 1]));
            }
        }
        return;
    }
    for (std::uint32_t r = 0; r < n; ++r) {
        const std::size_t y = band.first_row + std::size_t{r0 + r} * band.row_step;
        for (std::uint32_t i = 0; i < band.columns; ++i) {
            const std::size_t at = (band.first_column + std::size_t{i} * band.column_step) * h + y;
            for (unsigned c = 0; c < K; ++c) planes[c][at] = static_cast<double>(rows[r][i * C + c]);
            if (alpha) planes[K][at] = static_cast<double>(rows[r][i * C + C - 1]);
        }
    }
}

template <class T, unsigned C, class Store>
void place_band(const codec::RowBand& band, double* const* planes, unsigned planes_n, std::size_t h) {
    for (std::uint32_t r0 = 0; r0 < band.rows; r0 += kTileRows) {
        place_tile<T, C, Store>(band, r0, std::min(kTileRows, band.rows - r0), planes, planes_n, h);
    }
    Store::fence();
}

template <class T, class Store>
void place_band(const codec::RowBand& band, unsigned channels, double* const* planes, unsigned planes_n,
                std::size_t h) {
    switch (channels) {
        case 1: return place_band<T, 1, Store>(band, planes, planes_n, h);
        case 2: return place_band<T, 2, Store>(band, planes, planes_n, h);
        case 3: return place_band<T, 3, Store>(band, planes, planes_n, h);
        default: return place_band<T, 4, Store>(band, planes, planes_n, h);
    }
}

template <class Store>
void place_band(const codec::RowBand& band, codec::PixelLayout layout, double* const* planes, unsigned planes_n,
                std::size_t h) {
    const unsigned channels = codec::channel_count(layout);
    switch (codec::bit_depth(layout)) {
        case 8: return place_band<std::uint8_t, Store>(band, channels, planes, planes_n, h);
        case 16: return place_band<std::uint16_t, Store>(band, channels, planes, planes_n, h);
        default: return place_band<float, Store>(band, channels, planes, planes_n, h);
    }
}

std::string size_text(std::size_t h, std::size_t w, unsigned k) {
    std::string text = "[" + std::to_string(h) + ", " + std::to_string(w);
    if (k > 1) text += ", " + std::to_string(k);
    return text + "]";
}

// The decode's receiver: the image and alpha arrays, each allocated once (uninitialised) when the
// header comes, and every band's samples written straight to their column-major places.
class ArraySink final : public codec::RowSink {
public:
    bool begin(const codec::ImageHeader& header) override {
        header_ = header;
        h_ = header.height;
        const std::size_t w = header.width;
        const unsigned k = codec::channel_count(header.layout) >= 3 ? 3 : 1;
        try {
            image_ = CowVec<double>::uninit(h_ * w * k);
            if (codec::has_alpha(header.layout)) alpha_ = CowVec<double>::uninit(h_ * w);
        } catch (const std::bad_alloc&) {
            image_ = {};
            error_ = imread_error(kShape, "out of memory for an array of size " + size_text(h_, w, k));
            return false;
        }
        double* base = image_.mut_data();
        for (unsigned c = 0; c < k; ++c) planes_[c] = base + c * h_ * w;
        colours_ = planes_n_ = k;
        if (codec::has_alpha(header.layout)) planes_[planes_n_++] = alpha_.mut_data();
        stream_ = (image_.size() + alpha_.size()) * sizeof(double) >= kStreamFrom;
        return true;
    }

    void rows(const codec::RowBand& band) override {
        if (stream_) return place_band<StreamStore>(band, header_.layout, planes_, planes_n_, h_);
        place_band<PlainStore>(band, header_.layout, planes_, planes_n_, h_);
    }

    // The sink's own failure (an allocation), when it refused the image.
    std::optional<RuntimeError>& error() { return error_; }

    ImreadResult<ImageArrays> arrays() && {
        const std::size_t h = header_.height, w = header_.width;
        const NumericDType dtype = codec::is_float(header_.layout) ? NumericDType::F32
                                   : codec::bit_depth(header_.layout) == 16 ? NumericDType::U16
                                                                             : NumericDType::U8;
        Shape shape = colours_ == 1 ? Shape{h, w} : Shape{h, w, 3};
        auto image = make_tensor_with_dtype(std::move(image_), std::move(shape), dtype);
        if (!image) return qv::fail(imread_error(kShape, std::move(image).error()));
        ImageArrays out{std::move(*image), std::nullopt};
        if (codec::has_alpha(header_.layout)) {
            auto alpha = make_tensor_with_dtype(std::move(alpha_), Shape{h, w}, dtype);
            if (!alpha) return qv::fail(imread_error(kShape, std::move(alpha).error()));
            out.alpha = std::move(*alpha);
        }
        return out;
    }

private:
    codec::ImageHeader header_;
    std::size_t h_ = 0;
    CowVec<double> image_;
    CowVec<double> alpha_;
    double* planes_[4] = {};  // the colour planes, then alpha
    unsigned colours_ = 0;
    unsigned planes_n_ = 0;
    bool stream_ = false;
    std::optional<RuntimeError> error_;
};

}  // namespace

ImreadResult<codec::ImageFileFormat> parse_format_hint(std::string_view hint) {
    std::string word(trim_unicode_space(hint));
    word.erase(0, word.find_first_not_of('.') == std::string::npos ? word.size() : word.find_first_not_of('.'));
    word = ascii_lower(word);
    if (word.empty()) return qv::fail(imread_error(kInvalidFormat, "format hint must not be empty"));
    if (auto format = codec::format_from_word(word)) return *format;
    return qv::fail(imread_error(kUnsupportedFormat, "unsupported image format '" + word + "'"));
}

ImreadResult<ImageArrays> decode_image(std::span<const std::uint8_t> bytes,
                                       std::optional<codec::ImageFileFormat> format) {
    ArraySink sink;
    auto decoded = codec::decode_image_rows(bytes, sink, format, codec::DecodeOptions{});
    if (!decoded) {
        if (sink.error()) return qv::fail(std::move(*sink.error()));
        return qv::fail(imread_error(kDecode, "unable to decode image: " + decoded.error().message));
    }
    return std::move(sink).arrays();
}

BuiltinResult empty_image_output() {
    auto empty = make_tensor({}, Shape{0, 0});
    if (!empty) return qv::fail(imread_error(kShape, std::move(empty).error()));
    return Value(std::move(*empty));
}

}  // namespace marvex_runtime::builtins::image
