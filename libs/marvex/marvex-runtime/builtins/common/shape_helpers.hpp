// Sizes of values and size arguments: element counts, dimension vectors, single dimension or
// count arguments, dimension lists given as one argument, and the size helpers of type resolvers.
//
// Helpers that are not told the calling builtin return a plain message; the builtin wraps it
// into its own runtime error. Device arrays without a recorded shape are gathered first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/types.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common {

using marvex_builtins::ArgToken;
using marvex_builtins::Built;
using marvex_builtins::RuntimeError;
using marvex_builtins::Shape;
using marvex_builtins::Type;
using marvex_builtins::Value;

namespace tensor {

// Product of the extents (1 for an empty list, 0 when any extent is 0); a product past
// 2^64 - 1 is "tensor::element_count: overflow computing element count".
Built<uint64_t> element_count(std::span<const uint64_t> dims);

// A dimension or count argument: a real scalar, finite, within 1e-6 of a whole number (halves
// away from zero) and at least 1 (or 0 when allow_zero); messages begin with the builtin name.
// Absent for values that are not read as a scalar.
Built<std::optional<uint64_t>> scalar_dimension(std::string_view builtin, const Value& v, bool allow_zero);

// One extent of a dimension list, checked in this order: "dimensions must be finite", "matrix
// dimensions must be non-negative" (-0 passes), "dimensions must be integers" (farther than 2^-52
// from the value rounded half away from zero); 2^64 and above give the largest count; 0 passes.
Built<uint64_t> parse_dimension_values(double x);
// Column-major real data as a dimension list: empty data gives the empty list; data that is not a
// vector (more than one element, two or more extents, neither of the first two 1) gives nothing.
Built<std::optional<Shape>> dimensions_from_tensor(std::span<const double> data, std::span<const uint64_t> shape);

// A dimension list given as one value: a number gives one extent, a real or logical vector one
// extent per element (no elements: the empty list). Absent for matrices and other kinds.
Built<std::optional<Shape>> dimensions_from_value(const Value& v);

// tensor::scalar_f64_from_value, also for device arrays of one element (gathered first).
Built<std::optional<double>> scalar_f64_from_value_async(const Value& v);

}  // namespace tensor

// Dimension vector of any value, at least two extents for arrays: an empty shape is [1, 1], a
// one-entry shape [n] is [1, n], longer shapes are unchanged; char arrays [rows, cols]; every
// non-array kind [1, 1].
qv::Result<Shape, RuntimeError> value_dims(const Value& v);
// Element count of any value: stored elements of arrays, 1 for non-array kinds.
qv::Result<uint64_t, RuntimeError> value_numel(const Value& v);

// Extents as a 1-by-k double row (k = 0 gives 1-by-0); never collapsed to a scalar. A refused
// tensor is "shape::dims_to_row_tensor: <reason>".
Built<marvex_builtins::Tensor> dims_to_row_vector(std::span<const uint64_t> dims);

// 0-based column-major subscripts of a 0-based linear index, one per extent: a zero extent gives 0
// and leaves the index alone; what is left after the last extent is dropped.
Shape linear_index_to_subscripts(uint64_t index, std::span<const uint64_t> extents);

// A 1-based dimension index (the dim argument of reductions and sorting).
Built<uint64_t> parse_dimension_argument(const Value& v, std::string_view builtin);

// Static element count of a type: 1 for scalars, the product of a fully determined array shape.
std::optional<uint64_t> type_element_count(const Type& t);
// Row type whose length is the first size argument: Tensor [1, n], else [1, undetermined].
Type dims_from_size_argument(std::span<const ArgToken> tokens);

}  // namespace marvex_runtime::builtins::common
