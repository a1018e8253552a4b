// What circshift's files share: its error table and the shifts of each kind of array.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::array::shape::circshift {

inline constexpr std::string_view kName = "circshift";

inline constexpr ErrorRow kRows[] = {
    {.code = "MX.CIRCSHIFT.TOO_MANY_INPUTS",
     .condition = "More than three input arguments are supplied.",
     .message = "circshift: too many input arguments",
     .identifier = "Marvex:circshift:TooManyInputs"},
    {.code = "MX.CIRCSHIFT.INVALID_SHIFT",
     .condition = "Shift argument is not a finite real integer scalar/vector.",
     .message = "circshift: invalid shift argument",
     .identifier = "Marvex:circshift:InvalidShift"},
    {.code = "MX.CIRCSHIFT.INVALID_DIMS",
     .condition = "Dimension argument is invalid or not compatible with shift argument.",
     .message = "circshift: invalid dimension argument",
     .identifier = "Marvex:circshift:InvalidDimensions"},
    {.code = "MX.CIRCSHIFT.UNSUPPORTED_INPUT",
     .condition = "Input value type is unsupported for circshift.",
     .message = "circshift: unsupported input type",
     .identifier = "Marvex:circshift:UnsupportedInput"},
    {.code = "MX.CIRCSHIFT.INTERNAL",
     .condition = "Internal conversion/allocation/provider operations fail.",
     .message = "circshift: internal operation failed",
     .identifier = "Marvex:circshift:Internal"},
};

enum Row { kTooMany, kShift, kDims, kUnsupported, kInternal };

inline constexpr BuiltinErrors kErrors{kName, kRows};

RuntimeError circshift_error(Row row, std::string message);

// Dimensions are 0-based, one per shift. Rebuilt from its own data and shape when nothing moves;
// the working shape otherwise. For Tensor, ComplexTensor, LogicalArray and StringArray.
template <class Record>
qv::Result<Record, RuntimeError> circshift_array(Record a, std::span<const uint64_t> dims,
                                                 std::span<const int64_t> shifts);
BuiltinResult circshift_char_array(const CharArray& c, std::span<const uint64_t> dims, std::span<const int64_t> shifts);
BuiltinResult circshift_gpu(const GpuTensorHandle& h, std::span<const uint64_t> dims, std::span<const int64_t> shifts);

}  // namespace marvex_runtime::builtins::array::shape::circshift
