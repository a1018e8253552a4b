// The evaluation shared by sort and argsort: options, dispatch by kind, device download and the
// stable sort of every slice along one dimension.
#pragma once

#include <cstdint>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/ordering.hpp"

namespace marvex_runtime::builtins::array::sorting_sets {

struct SortOptions {
    bool dim_given = false;
    uint64_t dim = 0;  // 1-based, when dim_given
    bool descending = false;
    ordering::Method method = ordering::Method::Auto;
};

struct SortEvaluation {
    Tensor indices;  // 1-based positions within each slice, the shape of the input
    Value values;    // Num or Tensor for real data, Complex or ComplexTensor for complex data
};

// The error table of sort; argsort raises these same errors under the name "sort".
inline constexpr ErrorRow kSortRows[] = {
    {.code = "MX.SORT.INVALID_DIMENSION",
     .condition = "Dimension argument is non-positive, non-integer, or otherwise invalid.",
     .message = "sort: invalid dimension argument",
     .identifier = "Marvex:sort:InvalidDimension"},
    {.code = "MX.SORT.COMPARISON_METHOD_REQUIRES_STRING",
     .condition = "ComparisonMethod option value is not string-like.",
     .message = "sort: 'ComparisonMethod' requires a string value",
     .identifier = "Marvex:sort:ComparisonMethodRequiresString"},
    {.code = "MX.SORT.COMPARISON_METHOD_UNKNOWN",
     .condition = "ComparisonMethod option value is not one of 'auto'/'real'/'abs'.",
     .message = "sort: unsupported ComparisonMethod",
     .identifier = "Marvex:sort:ComparisonMethodUnknown"},
    {.code = "MX.SORT.MISSINGPLACEMENT_UNSUPPORTED",
     .condition = "MissingPlacement option is provided but unsupported.",
     .message = "sort: the 'MissingPlacement' option is not supported yet",
     .identifier = "Marvex:sort:MissingPlacementUnsupported"},
    {.code = "MX.SORT.INVALID_ARGUMENT",
     .condition = "Parser encounters invalid or unrecognized option/value arguments.",
     .message = "sort: invalid argument sequence",
     .identifier = "Marvex:sort:InvalidArgument"},
    {.code = "MX.SORT.INTERNAL",
     .condition = "Internal conversion, allocation, or provider result construction fails.",
     .message = "sort: internal operation failed",
     .identifier = "Marvex:sort:Internal"},
};

// The option arguments, then A: real and complex data sorted slice by slice.
qv::Result<SortEvaluation, RuntimeError> evaluate_sort(Value a, std::vector<Value> options);

// Real and complex data sorted slice by slice along the options' dimension (sort_slices.cpp).
qv::Result<SortEvaluation, RuntimeError> sort_real(Tensor t, const SortOptions& o);
qv::Result<SortEvaluation, RuntimeError> sort_complex(ComplexTensor t, const SortOptions& o);
// sort's internal error with `text`.
RuntimeError sort_internal_error(std::string text);

// The type resolver of sort and sortrows: integer, number and boolean scalars give a real array of
// unknown shape, logical and real arrays a real array of their shape, other types the unknown type.
Type sort_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);

// The results B and I packed by the requested output count: B alone without a count, an empty
// list for 0, [B] for 1, [B, I] padded with zeros beyond; I as a number when it holds one element.
// A list too large fails with "<builtin>: ..." and the row's identifier.
BuiltinResult pack_sorted(Value b, Tensor i, const BuiltinErrors& errors, const ErrorRow& internal);

// "expected at least 1 args, got 0", without builtin name or identifier.
RuntimeError no_input_error();

// A one-element real result as Num, any other as its Tensor.
Value real_result(Tensor t);

// The slice and missing-element scans shared by the slice-wise builtins: slices of n elements at
// p + inner * (n * o + j).
struct SliceLayout {
    uint64_t inner = 1;
    uint64_t n = 1;
    uint64_t outer = 1;
};
// The layout along 0-based dimension d (extents of 0 counted as 1 outside d).
SliceLayout slice_layout(const Shape& shape, size_t d);
// The first extent of at least 2 (0-based), or 0.
size_t first_non_singleton(const Shape& shape);

}  // namespace marvex_runtime::builtins::array::sorting_sets
