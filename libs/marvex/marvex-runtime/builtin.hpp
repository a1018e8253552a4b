// What a builtin source file includes (and the Marvex precompiled header): the value model, the
// registration records, runtime errors and a builtin's error table. The names a builtin uses are
// brought into marvex_runtime one by one; anything else is spelled with its namespace.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/types.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime {

// Values
using marvex_builtins::BoundFunctionHandle;
using marvex_builtins::Built;
using marvex_builtins::CellArray;
using marvex_builtins::CharArray;
using marvex_builtins::ClassRef;
using marvex_builtins::Closure;
using marvex_builtins::col_major_index;
using marvex_builtins::ComplexTensor;
using marvex_builtins::empty_matrix_value;
using marvex_builtins::ExternalFunctionHandle;
using marvex_builtins::FieldMap;
using marvex_builtins::FunctionHandle;
using marvex_builtins::GcPtr;
using marvex_builtins::GpuTensorHandle;
using marvex_builtins::HandleRef;
using marvex_builtins::IntClass;
using marvex_builtins::IntValue;
using marvex_builtins::Listener;
using marvex_builtins::LogicalArray;
using marvex_builtins::make_char_row;
using marvex_builtins::make_struct_value;
using marvex_builtins::make_tensor;
using marvex_builtins::make_tensor_2d;
using marvex_builtins::MethodFunctionHandle;
using marvex_builtins::MException;
using marvex_builtins::NumericDType;
using marvex_builtins::ObjectInstance;
using marvex_builtins::OutputList;
using marvex_builtins::row_major_index;
using marvex_builtins::Shape;
using marvex_builtins::StringArray;
using marvex_builtins::StructValue;
using marvex_builtins::Tensor;
using marvex_builtins::Value;
using marvex_builtins::value_to_scalar_string;
using marvex_builtins::View2d;

// Text
using marvex_builtins::ascii_lower;
using marvex_builtins::trim_unicode_space;
using marvex_builtins::unicode_lower;

// Registration records
using marvex_builtins::AccelTag;
using marvex_builtins::BuiltinRegistration;
using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::BuiltinSignature;
using marvex_builtins::BuiltinSpec;
using marvex_builtins::ErrorRow;
using marvex_builtins::FusionSpec;
using marvex_builtins::GpuOpKindTag;
using marvex_builtins::GpuOpSpec;
using marvex_builtins::ParamDoc;
using marvex_builtins::ParamKind;
using marvex_builtins::resolve_as;
using marvex_builtins::SignatureForm;
using marvex_builtins::Type;

// Errors
using marvex_builtins::error_with_identifier;
using marvex_builtins::error_with_source;
using marvex_builtins::new_runtime_error;
using marvex_builtins::RuntimeError;

// A builtin's errors: each names the builtin, and the rows come from its documented table.
//   constexpr BuiltinErrors kErrors{kName, kRows};
//   return qv::fail(kErrors.row(kMissingMessage));
class BuiltinErrors {
public:
    constexpr BuiltinErrors(std::string_view builtin, std::span<const ErrorRow> rows = {})
        : builtin_(builtin), rows_(rows) {}

    std::string_view builtin() const { return builtin_; }
    std::span<const ErrorRow> rows() const { return rows_; }

    // The row's message and identifier.
    RuntimeError row(size_t index) const;
    // The row's message, ": " and the detail (also when empty); the row's identifier.
    RuntimeError row(size_t index, std::string detail) const;
    // A text outside the table, with the identifier when one is given.
    RuntimeError message(std::string text, std::optional<std::string_view> identifier = std::nullopt) const;
    // An error caused by another: the prefix and the cause's message, the identifier when given,
    // and the cause as its source.
    RuntimeError wrap(RuntimeError cause, std::string_view prefix = {},
                      std::optional<std::string_view> identifier = std::nullopt) const;

private:
    std::string_view builtin_;
    std::span<const ErrorRow> rows_;
};

// "expected N args, got M" (no identifier, names no builtin), for a builtin with a fixed count.
RuntimeError argument_count_error(size_t expected, size_t got);

}  // namespace marvex_runtime
