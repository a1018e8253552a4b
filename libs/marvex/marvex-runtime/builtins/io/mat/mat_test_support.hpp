// MAT-file bytes for the tests: headers, elements in either tag form, array bodies, real files.
#pragma once

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "marvex/marvex-filesystem/test_support.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/mat_file.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {

using builtins::io::mat::MatArray;
using Bytes = std::vector<uint8_t>;

// The last two bytes mark the byte order: 'I' then 'M' is what a little-endian writer leaves on
// disk. They are parameters so that a test can build a header with other marks.
inline Bytes header(char a = 'I', char b = 'M') {
    Bytes h(128, 0);
    const std::string text = "MATLAB 5.0 MAT-file, other software";
    std::memcpy(h.data(), text.data(), text.size());
    h[124] = 0x00;
    h[125] = 0x02;
    h[126] = static_cast<uint8_t>(a);
    h[127] = static_cast<uint8_t>(b);
    return h;
}

// Words are copied in the host's byte order, so the result is little-endian only on a
// little-endian machine.
inline Bytes u32s(std::initializer_list<uint32_t> words) {
    Bytes b(words.size() * 4);
    std::memcpy(b.data(), std::data(words), b.size());
    return b;
}

inline Bytes f64s(std::initializer_list<double> xs) {
    Bytes b(xs.size() * 8);
    std::memcpy(b.data(), std::data(xs), b.size());
    return b;
}

inline Bytes text_bytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Two bytes per code unit and no terminator; a character outside the basic plane takes four bytes.
inline Bytes u16s(std::u16string_view s) {
    Bytes b(s.size() * 2);
    std::memcpy(b.data(), s.data(), b.size());
    return b;
}

// A long-form element.
inline Bytes element(uint32_t type, const Bytes& data) {
    Bytes out;
    // Uses the production writer, so the tag holds the unpadded count and the data is filled up to
    // 8 bytes: 3 bytes of data give a count of 3 and 16 bytes in all.
    builtins::io::mat::write_mat_subelement(out, type, data);
    return out;
}

// A compact element: type and count in one word, then a 4-byte slot.
inline Bytes compact(uint16_t type, const Bytes& data) {
    // The type sits in the low half and the count in the high half: type 1 with 2 bytes gives
    // 0x00020001.
    Bytes out = u32s({uint32_t{type} | (static_cast<uint32_t>(data.size()) << 16)});
    Bytes slot = data;
    // The slot has room for 4 bytes, so data must not be longer; the count above is taken before
    // the fill.
    slot.resize(4, 0);
    out.insert(out.end(), slot.begin(), slot.end());
    return out;
}

// Joins the parts without padding, so each part has to bring its own alignment.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An array body from its sub-elements.
inline Bytes body(uint32_t flags, std::initializer_list<uint32_t> dims, std::string_view name,
                  std::initializer_list<Bytes> data) {
    // Flags, dimensions and name come in the same order as in append_body. The parts in data must
    // already carry their tags.
    Bytes out = cat({element(6, u32s({flags, 0})), element(5, u32s(dims)), element(1, text_bytes(name))});
    for (const Bytes& d : data) out.insert(out.end(), d.begin(), d.end());
    return out;
}

inline Bytes matrix(const Bytes& array_body) {
    return element(14, array_body);
}

// A top-level variable as the writer encodes it.
inline Bytes variable(const Value& v, std::string_view name) {
    // Both results are dereferenced unchecked, so v has to be a value that the writer accepts.
    return matrix(*builtins::io::mat::encode_mat_array(*builtins::io::mat::value_to_mat_array(v), name));
}

// A compressed element holding `inner` deflated: tag and data, without padding.
inline Bytes compressed(const Bytes& inner) {
    // n goes in as the worst-case buffer size and comes back from compress as the real length, to
    // which the buffer is then cut.
    uLongf n = compressBound(inner.size());
    Bytes z(n);
    compress(z.data(), &n, inner.data(), inner.size());
    z.resize(n);
    return cat({u32s({15, static_cast<uint32_t>(n)}), z});
}

inline void write_file(const std::filesystem::path& p, const Bytes& b) {
    // Building the string from a range keeps zero bytes, which a C string would end at.
    marvex_filesystem::test_support::put(p, std::string(b.begin(), b.end()));
}

inline Value tensor(std::vector<double> data, Shape shape) {
    // The result is dereferenced unchecked, so the data count has to fit the shape.
    return Value(*make_tensor(std::move(data), std::move(shape)));
}
// Lets tests write both arguments as braced lists.
inline Value tensor(std::initializer_list<double> data, std::initializer_list<uint64_t> shape) {
    return tensor(std::vector<double>(data), Shape(shape));
}
inline Value char_rows(std::initializer_list<char32_t> data, uint64_t rows, uint64_t cols) {
    return Value(*make_char_array(std::vector<char32_t>(data), rows, cols));
}
inline Value structure(std::initializer_list<std::pair<const char*, Value>> fields) {
    StructValue s = make_struct_value();
    for (const auto& [k, v] : fields) s.insert(k, v);
    return Value(std::move(s));
}

// Names come in the container's iteration order, so tests can check the order as well as the set.
inline std::vector<std::string> field_names(const Value& v) {
    std::vector<std::string> names;
    for (const auto& [k, x] : v.as<StructValue>().fields) names.push_back(k);
    return names;
}

}  // namespace marvex_runtime::testing
