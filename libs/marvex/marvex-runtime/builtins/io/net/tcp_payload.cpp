// The payload datatypes of read and write and the conversions between values and bytes.
#include "marvex/marvex-runtime/builtins/io/net/tcp_payload.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_runtime::builtins::io::net {

namespace payload {
namespace {

using marvex_builtins::IntValue;

struct TypeInfo {
    std::string_view name;
    std::size_t size;
};

constexpr TypeInfo kTypes[] = {
    {"uint8", 1}, {"int8", 1},   {"uint16", 2}, {"int16", 2},  {"uint32", 4}, {"int32", 4},
    {"uint64", 8}, {"int64", 8}, {"single", 4}, {"double", 8}, {"char", 1},   {"string", 1},
};

template <class Bits>
Bits byte_swap(Bits b) {
    if constexpr (sizeof(Bits) == 2) return __builtin_bswap16(b);
    else if constexpr (sizeof(Bits) == 4) return __builtin_bswap32(b);
    else if constexpr (sizeof(Bits) == 8) return __builtin_bswap64(b);
    else return b;
}

template <class T>
using BitsOf = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                  std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                                     std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

}  // namespace
}  // namespace payload

#pragma GCC push_options
#pragma GCC optimize("tree-vectorize", "no-trapping-math")

namespace payload {
namespace {

template <class T, bool Swap>
double load_element(const std::uint8_t* p) {
    BitsOf<T> bits;
    std::memcpy(&bits, p, sizeof bits);
    if constexpr (Swap) bits = byte_swap(bits);
    T v;
    std::memcpy(&v, &bits, sizeof v);
    return static_cast<double>(v);
}

// Appends the decoded elements a block at a time, so the result is written once and never zero-filled.
template <class T, bool Swap>
void decode_into(std::span<const std::uint8_t> bytes, std::vector<double>& out) {
    constexpr std::size_t kBlock = 512;
    double block[kBlock];
    const std::size_t count = bytes.size() / sizeof(T);
    for (std::size_t i = 0; i < count; i += kBlock) {
        const std::size_t k = std::min(kBlock, count - i);
        const std::uint8_t* src = bytes.data() + i * sizeof(T);
        for (std::size_t j = 0; j < k; ++j) block[j] = load_element<T, Swap>(src + j * sizeof(T));
        out.insert(out.end(), block, block + k);
    }
}

// Half away from zero, NaN as 0, saturated to [lo, hi] (a range below 2^52), as the magnitude plus a
// half with the sign, which the conversion to an integer then cuts toward zero. A magnitude below a
// half gives zero: the addition could round 0.49999999999999994 up to 1.
double round_clamped(double x, double lo, double hi) {
    double c = x > lo ? x : lo;
    c = c < hi ? c : hi;
    c = x == x ? c : 0.0;
    const double a = std::fabs(c);
    return std::copysign(a < 0.5 ? 0.0 : a + 0.5, c);
}

// The same for a range [0, hi], where the first comparison also takes NaN to 0.
double round_clamped_unsigned(double x, double hi) {
    double c = x > 0.0 ? x : 0.0;
    c = c < hi ? c : hi;
    return c < 0.5 ? 0.0 : c + 0.5;
}

// The same for the 64-bit types, whose bounds a double cannot hold exactly.
template <class T>
T round_saturate_64(double x) {
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());  // 2^63 or 2^64
    if (x != x) return 0;
    if (x <= lo) return std::numeric_limits<T>::min();
    if (x >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(std::round(x));
}

template <class T>
T encode_element(double x) {
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
        return static_cast<T>(x);
    } else if constexpr (sizeof(T) == 8) {
        return round_saturate_64<T>(x);
    } else {
        constexpr double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
        // Through int32 where the range fits, which converts a vector at a time.
        using Wide = std::conditional_t<(sizeof(T) < 4 || std::is_signed_v<T>), std::int32_t, std::int64_t>;
        if constexpr (std::is_unsigned_v<T>) return static_cast<T>(static_cast<Wide>(round_clamped_unsigned(x, hi)));
        else return static_cast<T>(static_cast<Wide>(round_clamped(x, lo, hi)));
    }
}

template <class T, bool Swap>
void encode_into(std::span<const double> xs, std::uint8_t* out) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const T v = encode_element<T>(xs[i]);
        BitsOf<T> bits;
        std::memcpy(&bits, &v, sizeof bits);
        if constexpr (Swap) bits = byte_swap(bits);
        std::memcpy(out + i * sizeof(T), &bits, sizeof bits);
    }
}

}  // namespace
}  // namespace payload

#pragma GCC pop_options

namespace payload {
namespace {

template <class T>
void decode_numeric(std::span<const std::uint8_t> bytes, bool big_endian, std::vector<double>& out) {
    if (big_endian) decode_into<T, true>(bytes, out);
    else decode_into<T, false>(bytes, out);
}

template <class T>
void encode_numeric(std::span<const double> xs, bool big_endian, std::uint8_t* out) {
    if (big_endian) encode_into<T, true>(xs, out);
    else encode_into<T, false>(xs, out);
}

void decode_by_type(std::span<const std::uint8_t> bytes, TcpDataType type, bool big, std::vector<double>& out) {
    switch (type) {
        case TcpDataType::Uint8: return decode_numeric<std::uint8_t>(bytes, big, out);
        case TcpDataType::Int8: return decode_numeric<std::int8_t>(bytes, big, out);
        case TcpDataType::Uint16: return decode_numeric<std::uint16_t>(bytes, big, out);
        case TcpDataType::Int16: return decode_numeric<std::int16_t>(bytes, big, out);
        case TcpDataType::Uint32: return decode_numeric<std::uint32_t>(bytes, big, out);
        case TcpDataType::Int32: return decode_numeric<std::int32_t>(bytes, big, out);
        case TcpDataType::Uint64: return decode_numeric<std::uint64_t>(bytes, big, out);
        case TcpDataType::Int64: return decode_numeric<std::int64_t>(bytes, big, out);
        case TcpDataType::Single: return decode_numeric<float>(bytes, big, out);
        default: return decode_numeric<double>(bytes, big, out);
    }
}

void encode_by_type(std::span<const double> xs, TcpDataType type, bool big, std::uint8_t* out) {
    switch (type) {
        case TcpDataType::Uint8: return encode_numeric<std::uint8_t>(xs, big, out);
        case TcpDataType::Int8: return encode_numeric<std::int8_t>(xs, big, out);
        case TcpDataType::Uint16: return encode_numeric<std::uint16_t>(xs, big, out);
        case TcpDataType::Int16: return encode_numeric<std::int16_t>(xs, big, out);
        case TcpDataType::Uint32: return encode_numeric<std::uint32_t>(xs, big, out);
        case TcpDataType::Int32: return encode_numeric<std::int32_t>(xs, big, out);
        case TcpDataType::Uint64: return encode_numeric<std::uint64_t>(xs, big, out);
        case TcpDataType::Int64: return encode_numeric<std::int64_t>(xs, big, out);
        case TcpDataType::Single: return encode_numeric<float>(xs, big, out);
        default: return encode_numeric<double>(xs, big, out);
    }
}

// One character per byte, the byte value as its code.
std::string latin1_text(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::uint8_t b : bytes) marvex_builtins::append_utf8(text, b);
    return text;
}

std::optional<std::string> one_string(const marvex_builtins::StringArray& a) {
    return a.data.size() == 1 ? std::optional(a.data[0]) : std::nullopt;
}

std::string char_array_utf8(const marvex_builtins::CharArray& c) {
    return marvex_builtins::encode_utf8(std::span<const char32_t>(c.data.data(), c.data.size()));
}

qv::Result<EncodedPayload, std::string> bytes_payload(std::string_view bytes, double count) {
    EncodedPayload p;
    if (!bytes.empty()) {
        std::uint8_t* out = p.bytes.reserve_more(bytes.size());
        if (!out) return qv::fail(std::string("payload too large"));
        std::memcpy(out, bytes.data(), bytes.size());
        p.bytes.grow_by(bytes.size());
    }
    p.count = count;
    return p;
}

std::uint8_t char_byte(double x) { return static_cast<std::uint8_t>(static_cast<int>(round_clamped_unsigned(x, 255))); }

qv::Result<EncodedPayload, std::string> encode_char(const Value& v) {
    std::string bytes;
    if (auto* i = v.get_if<IntValue>()) {
        bytes.push_back(static_cast<char>(std::clamp<std::int64_t>(i->to_i64(), 0, 255)));
    } else if (auto* d = v.get_if<double>()) {
        bytes.push_back(static_cast<char>(char_byte(*d)));
    } else if (auto* b = v.get_if<bool>()) {
        bytes.push_back(*b ? 1 : 0);
    } else if (auto* l = v.get_if<marvex_builtins::LogicalArray>()) {
        for (std::uint8_t e : l->data) bytes.push_back(e ? 1 : 0);
    } else if (auto* s = v.get_if<std::string>()) {
        bytes = *s;
    } else if (auto* a = v.get_if<marvex_builtins::StringArray>()) {
        auto one = one_string(*a);
        if (!one) return qv::fail(std::string("string array input must be scalar when using 'char'"));
        bytes = std::move(*one);
    } else if (auto* c = v.get_if<marvex_builtins::CharArray>()) {
        for (char32_t ch : c->data) bytes.push_back(static_cast<char>(ch & 0xFF));
    } else if (auto* t = v.get_if<marvex_builtins::Tensor>()) {
        for (double x : t->data) bytes.push_back(static_cast<char>(char_byte(x)));
    } else {
        return qv::fail(std::string("unsupported input for 'char' datatype"));
    }
    return bytes_payload(bytes, static_cast<double>(bytes.size()));
}

qv::Result<EncodedPayload, std::string> encode_string(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return bytes_payload(*s, 1);
    if (auto* a = v.get_if<marvex_builtins::StringArray>()) {
        if (a->data.empty()) return bytes_payload({}, 0);
        auto one = one_string(*a);
        if (!one) return qv::fail(std::string("string array input must be scalar when using 'string'"));
        return bytes_payload(*one, 1);
    }
    if (auto* c = v.get_if<marvex_builtins::CharArray>()) return bytes_payload(char_array_utf8(*c), 1);
    return qv::fail(std::string("expected text input when using 'string' datatype"));
}

std::vector<double> code_points(std::string_view text) {
    std::vector<double> xs;
    for (char32_t c : marvex_builtins::decode_utf8(text)) xs.push_back(static_cast<double>(c));
    return xs;
}

// The numbers a value stands for: a tensor's own elements, or a list made for other kinds.
qv::Result<std::span<const double>, std::string> numeric_list(const Value& v, std::vector<double>& owned) {
    if (auto* t = v.get_if<marvex_builtins::Tensor>()) return std::span<const double>(t->data.vec());
    if (auto* i = v.get_if<IntValue>()) {
        owned.push_back(static_cast<double>(i->to_i64()));
    } else if (auto* d = v.get_if<double>()) {
        owned.push_back(*d);
    } else if (auto* b = v.get_if<bool>()) {
        owned.push_back(*b ? 1.0 : 0.0);
    } else if (auto* l = v.get_if<marvex_builtins::LogicalArray>()) {
        for (std::uint8_t e : l->data) owned.push_back(e ? 1.0 : 0.0);
    } else if (auto* s = v.get_if<std::string>()) {
        owned = code_points(*s);
    } else if (auto* a = v.get_if<marvex_builtins::StringArray>()) {
        auto one = one_string(*a);
        if (!one) return qv::fail(std::string("string array input must be scalar"));
        owned = code_points(*one);
    } else if (auto* c = v.get_if<marvex_builtins::CharArray>()) {
        for (char32_t ch : c->data) owned.push_back(static_cast<double>(ch % 256));
    } else if (v.is<std::complex<double>>() || v.is<marvex_builtins::ComplexTensor>()) {
        return qv::fail(std::string("complex data is not supported"));
    } else if (v.is<marvex_builtins::GpuTensorHandle>()) {
        return qv::fail(std::string("GPU tensor should have been gathered before encoding"));
    } else {
        return qv::fail(std::string("unsupported input type"));
    }
    return std::span<const double>(owned);
}

}  // namespace
}  // namespace payload

std::optional<TcpDataType> tcp_data_type_named(std::string_view text) {
    const std::string name = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(text));
    for (std::size_t i = 0; i < std::size(payload::kTypes); ++i) {
        if (payload::kTypes[i].name == name) return static_cast<TcpDataType>(i);
    }
    return std::nullopt;
}

std::size_t tcp_element_size(TcpDataType type) { return payload::kTypes[static_cast<std::size_t>(type)].size; }

bool is_big_endian_order(std::string_view text) {
    if (text.size() != 10) return false;
    const std::string lower = marvex_builtins::ascii_lower(text);
    return lower == "big-endian" || lower == "big endian";
}

ByteBuffer::ByteBuffer(ByteBuffer&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& o) noexcept {
    if (this != &o) {
        std::free(data_);
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
        capacity_ = std::exchange(o.capacity_, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() { std::free(data_); }

std::uint8_t* ByteBuffer::reserve_more(std::size_t n) {
    if (capacity_ - size_ < n) {
        auto* grown = static_cast<std::uint8_t*>(std::realloc(data_, size_ + n));
        if (!grown) return nullptr;
        data_ = grown;
        capacity_ = size_ + n;
    }
    return data_ + size_;
}


qv::Result<Value, std::string> decode_read_payload(std::span<const std::uint8_t> bytes, TcpDataType type,
                                                   bool big_endian) {
    if (type == TcpDataType::Char) {
        std::vector<char32_t> chars(bytes.begin(), bytes.end());
        auto row = marvex_builtins::make_char_array(std::move(chars), 1, bytes.size());
        if (!row) return qv::fail(std::move(row.error()));
        return Value(std::move(*row));
    }
    if (type == TcpDataType::String) return Value(payload::latin1_text(bytes));
    const std::size_t size = tcp_element_size(type);
    if (bytes.size() % size != 0) return qv::fail(std::string("received byte count does not align with datatype size"));
    const std::uint64_t count = bytes.size() / size;
    std::vector<double> out;
    out.reserve(count);
    payload::decode_by_type(bytes, type, big_endian, out);
    auto row = marvex_builtins::make_tensor(std::move(out), {1, count});
    if (!row) return qv::fail(std::move(row.error()));
    return Value(std::move(*row));
}

qv::Result<EncodedPayload, std::string> encode_write_payload(const Value& value, TcpDataType type, bool big_endian) {
    if (type == TcpDataType::Char) return payload::encode_char(value);
    if (type == TcpDataType::String) return payload::encode_string(value);
    std::vector<double> owned;
    const std::span<const double> xs = QV_TRY(payload::numeric_list(value, owned));
    EncodedPayload p;
    p.count = static_cast<double>(xs.size());
    const std::size_t total = xs.size() * tcp_element_size(type);
    if (total == 0) return p;
    std::uint8_t* out = p.bytes.reserve_more(total);
    if (!out) return qv::fail(std::string("payload too large"));
    payload::encode_by_type(xs, type, big_endian, out);
    p.bytes.grow_by(total);
    return p;
}

}  // namespace marvex_runtime::builtins::io::net
