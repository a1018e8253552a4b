// What ind2sub and sub2ind share before any index is converted: device arguments brought to the
// host (remembering they were there), the size vector, its column-major strides, and the size
// vector of a constant argument for the type resolvers. Every error names the calling builtin
// and carries no identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/types.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common {

struct GatheredIndexValue {
    marvex_builtins::Value value;
    bool was_on_device = false;
};

using SizeVector = std::vector<uint64_t>;
template <class T>
using IndexResult = qv::Result<T, marvex_builtins::RuntimeError>;

// A device array downloaded into a host Tensor (flag set); any other value as it is.
IndexResult<GatheredIndexValue> gather_index_value(marvex_builtins::Value v);

// The size argument: a scalar, a real vector (row or column) or a cell of numbers; every extent
// at least 1. Logical values are refused.
IndexResult<SizeVector> parse_size_vector(const marvex_builtins::Value& v, std::string_view builtin);
// One extent from a one-element value (within 1e-6 of a whole number, at least 1).
IndexResult<SizeVector> scalar_size_vector(const marvex_builtins::Value& v, std::string_view builtin);
// One extent from a cell element's number (within 2^-52 of a whole number, at least 1).
IndexResult<uint64_t> size_entry_from_f64(double x, std::string_view builtin);
// 1, e1, e1*e2, ...; "Size vector elements overflow the maximum supported size." when the product
// of all extents passes 64 bits.
IndexResult<std::vector<uint64_t>> index_strides(std::span<const uint64_t> sizes, std::string_view builtin);
// The size vector that the first constant token gives, if any.
std::optional<SizeVector> size_vector_from_token(std::span<const marvex_builtins::ArgToken> tokens);

}  // namespace marvex_runtime::builtins::common
