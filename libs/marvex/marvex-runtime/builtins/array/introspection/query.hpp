// Shared pieces of the size and shape queries: dimension selectors, extents beyond the rank, the
// count resolver and the metadata spec values every query registers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::array::introspection {

using marvex_builtins::RuntimeError;

// A scalar selector (Int or Num, 1e-6 integer tolerance); the builtin's own error otherwise.
qv::Result<uint64_t, RuntimeError> scalar_selector(std::string_view builtin, const marvex_builtins::Value& v);
// A selector vector: at most one extent above 1, at least one element, each finite, within 2^-52
// of an integer and at least 1.
qv::Result<std::vector<uint64_t>, RuntimeError> selector_vector(std::string_view builtin,
                                                                const marvex_builtins::Tensor& t);
// Extent of the 1-based dimension k; 1 beyond the list.
inline uint64_t extent_at(std::span<const uint64_t> dims, uint64_t k) {
    return k <= dims.size() ? dims[k - 1] : 1;
}

// ndims, numel and length: the integer scalar type when an argument type is given.
marvex_builtins::Type count_query_type(std::span<const marvex_builtins::Type> args,
                                       const marvex_builtins::ResolverContext& ctx);

// "expected 1 args, got {count}" for the one-argument queries.
RuntimeError one_argument_error(size_t got);

inline constexpr std::array<uint8_t, 5> kMetadataMarks = {0, 0, 2, 0, 2};

}  // namespace marvex_runtime::builtins::array::introspection
