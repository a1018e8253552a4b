// The payload datatypes of read and write, the byte-order test, and the conversions between
// values and bytes (compiled once here for every datatype).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::io::net {

using marvex_builtins::Value;

enum class TcpDataType : std::uint8_t {
    Uint8, Int8, Uint16, Int16, Uint32, Int32, Uint64, Int64, Single, Double, Char, String,
};

// Looked up after trimming white space and lower-casing ASCII letters; none for other names.
std::optional<TcpDataType> tcp_data_type_named(std::string_view text);
std::size_t tcp_element_size(TcpDataType type);

// "big-endian" or "big endian" in any case of ASCII letters, untrimmed.
bool is_big_endian_order(std::string_view text);

// A byte buffer that grows without zero-filling.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&& o) noexcept;
    ByteBuffer& operator=(ByteBuffer&& o) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    // Room for at least `n` more bytes after the end: the first free byte, or null when memory ran out.
    std::uint8_t* reserve_more(std::size_t n);
    void grow_by(std::size_t n) { size_ += n; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The value read returns for these bytes: a 1-by-N double row for the numeric datatypes, a char
// row or a string with one character per byte. The failure is the detail text.
qv::Result<Value, std::string> decode_read_payload(std::span<const std::uint8_t> bytes, TcpDataType type,
                                                   bool big_endian);

struct EncodedPayload {
    ByteBuffer bytes;
    double count = 0;  // elements written
};

// The bytes write sends for a value. The failure is the detail text.
qv::Result<EncodedPayload, std::string> encode_write_payload(const Value& value, TcpDataType type, bool big_endian);

}  // namespace marvex_runtime::builtins::io::net
