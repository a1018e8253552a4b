// What rot90's files share: its error table and the turns of the column-major kinds of array by u
// quarter turns (0 to 3) in the plane of the first two dimensions.
#pragma once

#include <string>
#include <string_view>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::array::shape::rot90 {

inline constexpr std::string_view kName = "rot90";

inline constexpr ErrorRow kRows[] = {
    {"MX.ROT90.TOO_MANY_INPUTS", "More than one optional rotation argument is provided.",
     "rot90: too many input arguments", "Marvex:rot90:TooManyInputs"},
    {"MX.ROT90.INVALID_ROTATION", "Rotation count/direction argument is invalid.", "rot90: invalid rotation argument",
     "Marvex:rot90:InvalidRotation"},
    {"MX.ROT90.UNSUPPORTED_INPUT", "Input value type is unsupported.", "rot90: unsupported input type",
     "Marvex:rot90:UnsupportedInput"},
    {"MX.ROT90.INTERNAL", "Internal rotation or provider fallback path fails.", "rot90: internal operation failed",
     "Marvex:rot90:Internal"},
};

enum Row { kTooMany, kInvalidRotation, kUnsupported, kInternal };

inline constexpr BuiltinErrors kErrors{kName, kRows};

RuntimeError rot_error(Row row, std::string text);

qv::Result<Tensor, RuntimeError> rotate_tensor(Tensor t, unsigned u);
qv::Result<ComplexTensor, RuntimeError> rotate_complex(ComplexTensor t, unsigned u);
qv::Result<LogicalArray, RuntimeError> rotate_logical(LogicalArray t, unsigned u);
qv::Result<StringArray, RuntimeError> rotate_strings(StringArray t, unsigned u);

}  // namespace marvex_runtime::builtins::array::shape::rot90
