// What the parts of the MAT-file reader share: load's errors, the element cursor over a buffer, and
// the steps from an element body to a value. The file and compressed elements are read in
// mat_reader.cpp, array bodies parsed in mat_elements.cpp, parsed arrays converted in mat_values.cpp.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "marvex/marvex-runtime/builtins/io/mat/mat_file.hpp"

namespace marvex_runtime::builtins::io::mat::reader {

using Bytes = std::span<const uint8_t>;
template <class T>
using Res = qv::Result<T, RuntimeError>;

inline constexpr std::string_view kEof = "failed to fill whole buffer";

RuntimeError format_error(std::string message);
RuntimeError io_error(std::string_view what, const std::string& detail);

inline uint32_t le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline bool is_surrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDFFF;
}

// An element inside a buffer (array bodies, inflated data).
struct Element {
    uint32_t type = 0;
    Bytes data;
};

class ElementCursor {
public:
    explicit ElementCursor(Bytes bytes) : bytes_(bytes) {}

    // The next element, or none when fewer than 4 bytes are left.
    Res<std::optional<Element>> next();

private:
    Bytes bytes_;
    size_t pos_ = 0;
};

// A miMATRIX element's body as its variable name and value.
Res<std::pair<std::string, Value>> read_variable(Bytes body);
// A parsed array as a value.
Res<Value> to_value(MatArray a);

}  // namespace marvex_runtime::builtins::io::mat::reader
