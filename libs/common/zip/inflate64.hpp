// Deflate64 (zip method 9): deflate with a 64 KiB window, length code 285 carrying 16 extra bits and
// distance codes 30 and 31. No Debian library reads it.
#pragma once

#include "common/result/result.hpp"

#include <cstddef>
#include <functional>

namespace qv::zip::detail {

// Fills `buf` with up to `cap` bytes of input; 0 means the input has ended.
using Pull = std::function<Result<std::size_t>(unsigned char* buf, std::size_t cap)>;
using Push = std::function<Result<void>(const char* data, std::size_t size)>;

Result<void> inflate64(const Pull& in, const Push& out);

}  // namespace qv::zip::detail
