// orderfields' error table and its reading of the order argument, shared by its two files.
#pragma once

#include <string>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::structs::core::orderfields {

// The name serves the error table here as well as the registration and the GPU and fusion specs in
// the builtin's file. Being inline, it is one object for all files that include this header.
inline constexpr std::string_view kName = "orderfields";

// Adjacent string literals are joined, so the arguments must be literals. The code "NO_FIELDS"
// with the id "NoFields" gives "MX.ORDERFIELDS.NO_FIELDS" and "orderfields:NoFields", and the
// message gets the "orderfields: " prefix.
#define ROW(code, cond, msg, id) {"MX.ORDERFIELDS." code, cond, "orderfields: " msg, "orderfields:" id}
// Rows stand in the same order as the Row enum below, which names them by position. A row added,
// removed or moved here needs the same change there, or errors would carry another row's text and
// identifier. The table is also what the builtin's signature publishes as its errors.
inline constexpr ErrorRow kRows[] = {
    ROW("TOO_MANY_INPUTS", "More than two input arguments are supplied.", "expected at most two input arguments", "TooManyInputs"),
    ROW("INVALID_INPUT", "First argument is not a struct or struct array.", "first argument must be a struct or struct array", "InvalidInput"),
    ROW("EMPTY_STRUCT_ARRAY", "Empty struct array is asked to adopt a non-empty reference order.", "empty struct arrays cannot adopt a non-empty reference order", "EmptyStructArray"),
    ROW("NO_FIELDS", "Ordering is requested for a struct array with no fields.", "struct array has no fields to reorder", "NoFields"),
    ROW("INVALID_STRUCT_ARRAY", "A struct-array element is not a struct.", "struct array element is not a struct", "InvalidStructArray"),
    ROW("INVALID_STRUCT_CONTENTS", "Struct-array contents are not all structs.", "expected struct array contents to be structs", "InvalidStructContents"),
    ROW("REBUILD_FAILED", "Rebuilding reordered struct array failed.", "failed to rebuild struct array", "RebuildFailed"),
    ROW("INVALID_REFERENCE", "Reference struct-array contains non-struct values.", "reference struct array element is not a struct", "InvalidReference"),
    ROW("INVALID_NAME_LIST", "Name-list entries are not scalar strings or character vectors.", "cell array elements must be a string or character vector", "InvalidFieldNameList"),
    ROW("EMPTY_FIELD_NAME", "Requested field-name list contains an empty name.", "field names must be nonempty", "EmptyFieldName"),
    ROW("INVALID_PERMUTATION", "Permutation vector does not include each field exactly once.", "index vector must permute every field exactly once", "InvalidPermutation"),
    ROW("INDEX_NOT_INTEGER", "Permutation vector contains non-integer entries.", "index vector must contain integers", "IndexNotInteger"),
    ROW("INDEX_OUT_OF_RANGE", "Permutation vector index is outside valid field range.", "index vector element out of range", "IndexOutOfRange"),
    ROW("INDEX_DUPLICATE", "Permutation vector contains duplicate positions.", "index vector contains duplicate positions", "DuplicateIndex"),
    ROW("FIELD_MISMATCH", "Requested field set does not exactly match struct fields.", "field names must match the struct exactly", "FieldMismatch"),
    ROW("UNKNOWN_FIELD", "Requested order references an unknown field.", "unknown field in requested order", "UnknownField"),
    ROW("DUPLICATE_FIELD", "Requested field order includes duplicate names.", "duplicate field in requested order", "DuplicateField"),
    ROW("MISSING_FIELD", "A field from the requested order is missing on the struct.", "field does not exist on the struct", "MissingField"),
    ROW("INVALID_ORDER_ARGUMENT", "Second argument is not a supported order descriptor.", "unrecognised ordering argument", "InvalidOrderArgument"),
    ROW("INTERNAL", "Internal permutation tensor construction failed.", "internal error", "InternalError"),
};
#undef ROW
// Values count from 0 along kRows: kTooManyInputs is 0, kInvalidReference is 7 and kInternal, the
// last, is 19. The enum is unscoped, so its values are passed to kErrors.row and row_with_detail
// without a prefix.
enum Row {
    kTooManyInputs, kInvalidInput, kEmptyStructArray, kNoFields, kInvalidStructArray, kInvalidStructContents,
    kRebuildFailed, kInvalidReference, kInvalidNameList, kEmptyFieldName, kInvalidPermutation, kIndexNotInteger,
    // The field errors of validate are raised in this order: a wrong count before any name is
    // looked at, then for each name unknown before duplicate. kMissingField comes from rebuilt,
    // when an order names a field that the struct lacks.
    kIndexOutOfRange, kDuplicateIndex, kFieldMismatch, kUnknownField, kDuplicateField, kMissingField,
    kInvalidOrderArgument, kInternal,
};
// Ties the name to the table, so code that raises an error gives just a Row value and, where
// useful, a detail such as the element number or field name.
inline constexpr BuiltinErrors kErrors{kName, kRows};

using Names = std::vector<std::string>;

// Used for the old order of a struct and for the order that a reference struct gives; the result
// is a copy that stays valid after the struct is moved.
Names names_of(const StructValue& s);
// The list must name every field of s once.
qv::Result<void, RuntimeError> validate(const Names& wanted, const StructValue& s);
// The new order of s's fields: alphabetical without an order argument, else from the reference
// struct, the name list or the permutation vector it gives.
qv::Result<Names, RuntimeError> desired_order(const StructValue& s, const Value* order);
// s's values in the new order.
qv::Result<StructValue, RuntimeError> rebuilt(const StructValue& s, const Names& order);
// An empty struct array takes no order but an empty one.
qv::Result<void, RuntimeError> check_empty_order(const Value* order);

}  // namespace marvex_runtime::builtins::structs::core::orderfields
