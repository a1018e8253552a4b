// What issorted's files share: its error table and options, and the order tests of each domain.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/ordering.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::issorted {

using ordering::Method;
using ordering::Outcome;
using ordering::Placement;

// Holds what the argument handling and the order tests of issorted must agree on. The calling side
// fills an Options value and passes it with the converted array to the test_sorted overload for
// its domain; the kernel reads the same fields and reports failures through the same kErrors. The
// error table and the Row enum form a pair, since rows are looked up by position.
inline constexpr std::string_view kName = "issorted";

inline constexpr ErrorRow kRows[] = {
    {.code = "MX.ISSORTED.ROWS_REQUIRES_2D",
     .condition = "'rows' mode is used with non-2D input.",
     .message = "issorted: 'rows' expects a 2-D matrix",
     .identifier = "Marvex:issorted:RowsRequiresTwoDimensionalInput"},
    {.code = "MX.ISSORTED.STRING_COMPARISON_UNSUPPORTED",
     .condition = "ComparisonMethod is used with string arrays.",
     .message = "issorted: 'ComparisonMethod' is not supported for string arrays",
     .identifier = "Marvex:issorted:StringComparisonMethodUnsupported"},
    {.code = "MX.ISSORTED.DUPLICATE_DIRECTION",
     .condition = "Multiple direction tokens are provided.",
     .message = "issorted: sorting direction specified more than once",
     .identifier = "Marvex:issorted:DuplicateDirection"},
    {.code = "MX.ISSORTED.INVALID_ARGUMENT",
     .condition = "Parser encounters invalid or unrecognized option/value arguments.",
     .message = "issorted: invalid argument sequence",
     .identifier = "Marvex:issorted:InvalidArgument"},
    {.code = "MX.ISSORTED.INVALID_INPUT",
     .condition = "Input type cannot be normalized into a supported sortable representation.",
     .message = "issorted: invalid input type",
     .identifier = "Marvex:issorted:InvalidInput"},
    {.code = "MX.ISSORTED.INTERNAL",
     .condition = "Internal conversion/allocation paths fail.",
     .message = "issorted: internal operation failed",
     .identifier = "Marvex:issorted:Internal"},
};

// The order must match kRows, because a value is used as an index: kInvalidArgument is 3 and
// selects the fourth entry, INVALID_ARGUMENT. A new row needs its enumerator at the same place.
enum Row { kRows2d, kStringMethod, kDuplicateDirection, kInvalidArgument, kInvalidInput, kInternal };

inline constexpr BuiltinErrors kErrors{kName, kRows};

struct Options {
    bool rows = false;
    // Must be set to at least 1 before a test along slices, which dereferences it unchecked and
    // subtracts 1.
    std::optional<uint64_t> dimension;  // 1-based
    Method method = Method::Auto;
    Placement placement = Placement::Auto;
    // Codes 0 to 5 select a direction word; 255 means that none has been given yet and is turned
    // into 0 at the end of parsing.
    uint8_t direction = 255;
};

// Whether the rows (o.rows; r-by-c) or every slice along o.dimension are in order under the
// direction, comparison and placement options (issorted_kernel.cpp).
BuiltinResult test_sorted(const Tensor& a, const Options& o, uint64_t r, uint64_t c);
// r and c matter in 'rows' mode alone; the slice test takes its extents from the array's shape.
BuiltinResult test_sorted(const ComplexTensor& a, const Options& o, uint64_t r, uint64_t c);
BuiltinResult test_sorted(const StringArray& a, const Options& o, uint64_t r, uint64_t c);

}  // namespace marvex_runtime::builtins::array::sorting_sets::issorted
