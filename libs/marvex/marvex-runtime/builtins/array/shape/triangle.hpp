// The body that tril and triu share: the offset reader, the in-place page masks and the device path.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::array::shape {

// One triangle builtin: its name, which triangle it keeps and its error table (too many inputs,
// invalid offset, unsupported input, internal, in that order).
struct Triangle {
    std::string_view name;
    bool lower;
    std::span<const marvex_builtins::ErrorRow> rows;
};

marvex_builtins::BuiltinResult triangle_value(const Triangle& t, marvex_builtins::BuiltinArgs args);

// Clears, in place, every element of every page outside the kept triangle of diagonal k; element
// (i, j) is kept by the lower triangle when j - i <= k, by the upper one when j - i >= k.
template <class T>
void mask_pages(std::span<T> data, uint64_t rows, uint64_t cols, uint64_t pages, int64_t k, bool lower);
// The same result written into a new buffer in one pass, for a record whose buffer is shared.
template <class T>
std::vector<T> masked_copy(std::span<const T> data, uint64_t rows, uint64_t cols, uint64_t pages, int64_t k,
                           bool lower);

}  // namespace marvex_runtime::builtins::array::shape
