// Pieces of the static type resolvers of the shape family.
#pragma once

#include <optional>
#include <span>

#include "marvex/marvex-builtins/types.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::array::shape {

using marvex_builtins::Dims;
using marvex_builtins::SymbolicShape;
using marvex_builtins::Type;

inline bool is_scalar_type(const Type& t) {
    return t.kind() == Type::Kind::Int || t.kind() == Type::Kind::Num || t.kind() == Type::Kind::Bool;
}

// The symbolic shape of a logical-array or tensor type; absent for other types and unknown shapes.
inline const SymbolicShape* array_shape(const Type& t) {
    if (const auto* l = t.get_if<Type::Logical>()) return &l->shape;
    if (const auto* x = t.get_if<Type::Tensor>()) return &x->shape;
    return nullptr;
}

// The most extents a resolver lists for a size argument it only knows the type of.
inline constexpr uint64_t kMaxListedDims = 1024;

// Unknown extents, as many as the size argument's type says it holds: one for a scalar type, the
// product of a fully known array shape; absent otherwise and beyond kMaxListedDims.
inline SymbolicShape unknown_dims_for(const Type& size_type) {
    if (is_scalar_type(size_type)) return Dims{std::nullopt};
    if (!array_shape(size_type)) return std::nullopt;
    auto n = common::type_element_count(size_type);
    if (!n || *n > kMaxListedDims) return std::nullopt;
    return Dims(*n, std::nullopt);
}

}  // namespace marvex_runtime::builtins::array::shape
