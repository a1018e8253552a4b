// What sortrows' files share: its error table and options, and the row sorts of each kind.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/ordering.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::sortrows {

using ordering::Method;
using ordering::Outcome;
using ordering::Placement;

inline constexpr std::string_view kName = "sortrows";

// The rows stand in the same order as the enumerators of Row, which index this table. Insert,
// remove or move a row here and in Row together, or errors will carry the wrong identifier without
// any compile error.
inline constexpr ErrorRow kRows[] = {
    {.code = "MX.SORTROWS.INVALID_COLUMN_INDEX",
     .condition = "Column specification indices are out of range, zero, or otherwise invalid.",
     .message = "sortrows: invalid column index",
     .identifier = "Marvex:sortrows:InvalidColumnIndex"},
    {.code = "MX.SORTROWS.MISSING_PLACEMENT_UNKNOWN",
     .condition = "MissingPlacement option value is unsupported.",
     .message = "sortrows: unsupported MissingPlacement value",
     .identifier = "Marvex:sortrows:MissingPlacementUnknown"},
    {.code = "MX.SORTROWS.INVALID_ARGUMENT",
     .condition = "Option parsing receives invalid argument kinds or malformed name-value pairs.",
     .message = "sortrows: invalid argument",
     .identifier = "Marvex:sortrows:InvalidArgument"},
    {.code = "MX.SORTROWS.COMPARISON_METHOD_UNKNOWN",
     .condition = "ComparisonMethod option value is unsupported.",
     .message = "sortrows: unsupported ComparisonMethod value",
     .identifier = "Marvex:sortrows:ComparisonMethodUnknown"},
    {.code = "MX.SORTROWS.UNSUPPORTED_INPUT_TYPE",
     .condition = "Input cannot be converted to numeric, logical, complex, or char matrix domain.",
     .message = "sortrows: unsupported input type",
     .identifier = "Marvex:sortrows:UnsupportedInputType"},
    {.code = "MX.SORTROWS.MATRIX_REQUIRED",
     .condition = "Input has rank greater than 2 where matrix input is required.",
     .message = "sortrows: input must be a 2-D matrix",
     .identifier = "Marvex:sortrows:MatrixRequired"},
    {.code = "MX.SORTROWS.INTERNAL",
     .condition = "Internal conversion/allocation/provider decode fails.",
     .message = "sortrows: internal operation failed",
     .identifier = "Marvex:sortrows:Internal"},
};

// Unscoped on purpose of use: an enumerator converts straight to an index into kRows, so
// kColumnIndex is 0 and kInternal is 6, the last row.
enum Row {
    kColumnIndex,
    kPlacementUnknown,
    kInvalidArgument,
    kMethodUnknown,
    kUnsupportedInput,
    kMatrixRequired,
    kInternal
};

inline constexpr BuiltinErrors kErrors{kName, kRows};

// Builds an error from the caller's text and the identifier of the chosen row; the row's own
// message is not used, so the text must be complete, with its "sortrows: " prefix.
RuntimeError raised(std::string text, Row row);

using marvex_builtins::SortRowsColumn;
// What the parser hands to the three row sorts. The char sort reads only the columns, since method
// and placement have no bearing on characters.
struct SortRowsOptions {
    // Sort keys in order of priority, with zero-based indices below the column count. An empty
    // list is valid and leaves the rows in their input order.
    std::vector<SortRowsColumn> columns;
    Method method = Method::Auto;
    Placement placement = Placement::Auto;
};

// The options after A for a matrix of c columns (sortrows_options.cpp).
qv::Result<SortRowsOptions, RuntimeError> parse_sortrows_options(std::span<const Value> args, uint64_t c);

using Pair = std::pair<Value, Tensor>;

// The rows sorted stably by the listed columns, with their positions (sortrows_kernel.cpp).
qv::Result<Pair, RuntimeError> sort_real_rows(Tensor a, const SortRowsOptions& o);
// Takes the same steps as the real sort through a shared template; only the element type and the
// rebuilding of the result differ.
qv::Result<Pair, RuntimeError> sort_complex_rows(ComplexTensor a, const SortRowsOptions& o);
// Kept apart from the other two because characters are stored row by row and compared by code
// value.
qv::Result<Pair, RuntimeError> sort_char_rows(CharArray a, const SortRowsOptions& o);

}  // namespace marvex_runtime::builtins::array::sorting_sets::sortrows
