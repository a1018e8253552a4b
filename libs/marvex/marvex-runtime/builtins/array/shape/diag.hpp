// What diag's files share: its error table and options, the building of the result in the input's
// kind and its conversion to the requested output class.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::array::shape::diag {

inline constexpr std::string_view kName = "diag";

inline constexpr ErrorRow kRows[] = {
    {"MX.DIAG.INVALID_INPUT", "Input type, option grammar, size override, or output conversion is invalid.",
     "diag: invalid input argument", "Marvex:diag:InvalidInput"},
    {"MX.DIAG.INVALID_OFFSET", "Diagonal offset is not a finite integer scalar.", "diag: invalid diagonal offset",
     "Marvex:diag:InvalidOffset"},
};

enum Row { kInvalidInput, kInvalidOffset };

inline constexpr BuiltinErrors kErrors{kName, kRows};

RuntimeError diag_error(Row row, std::string message);
RuntimeError invalid(std::string message);

// A builder's result, its refusal as diag's invalid-input error.
template <class T>
inline qv::Result<T, RuntimeError> built(Built<T> b) {
    if (!b) return qv::fail(invalid("diag: " + b.error()));
    return std::move(b).value();
}

enum class OutputClass { Default, Logical, Double, Like };

struct DiagOptions {
    std::optional<std::pair<uint64_t, uint64_t>> size;
    OutputClass output = OutputClass::Default;
    Value prototype;
    int64_t offset = 0;
    bool vector = false;
};

// The result in the kind of `a` (Tensor, LogicalArray, ComplexTensor or CharArray) (diag_build.cpp).
BuiltinResult build_in_kind(const Value& a, const DiagOptions& o);
// The built result in the requested output class (diag_output.cpp).
BuiltinResult diag_output(Value b, const DiagOptions& o);

}  // namespace marvex_runtime::builtins::array::shape::diag
