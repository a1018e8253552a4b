// What cellfun's files share: its error table, the results of uniform mode and the records handed
// to an error handler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::cells::core::cellfun {

inline constexpr std::string_view kName = "cellfun";

inline constexpr ErrorRow kRows[] = {
    {"MX.CELLFUN.INVALID_INPUT", "Input callback/cell-array arguments or name-value forms are invalid.",
     "cellfun: invalid input arguments", "Marvex:cellfun:InvalidInput"},
    {"MX.CELLFUN.UNIFORM_OUTPUT", "UniformOutput mode requirements are violated.",
     "cellfun: uniform output contract violated", "Marvex:cellfun:UniformOutput"},
    {"MX.CELLFUN.FUNCTION_ERROR", "Callback-related function execution semantics fail.",
     "cellfun: callback execution error", "Marvex:cellfun:FunctionError"},
    {"MX.CELLFUN.UNDEFINED_FUNCTION", "External callable resolution fails at runtime boundary.",
     "cellfun: undefined external function", "Marvex:UndefinedFunction"},
    {"MX.CELLFUN.INTERNAL", "Internal allocation or struct materialization fails.", "cellfun: internal error",
     std::nullopt},
};

enum Row { kInvalidInput, kUniformOutput };

inline constexpr BuiltinErrors kErrors{kName, kRows};

template <class T>
using Checked = qv::Result<T, RuntimeError>;

RuntimeError input_error(std::string text);
RuntimeError uniform_error(std::string text);

// Results of uniform mode: doubles (also for logical results, as 0 and 1) and, once a complex
// result has come, imaginary parts.
struct Uniform {
    enum class State : uint8_t { Empty, Logical, Real, Complex } state = State::Empty;
    std::vector<double> re;
    std::vector<double> im;

    // Room for `count` results, all 0 until added.
    explicit Uniform(uint64_t count) : re(count, 0.0) {}
    // A callback result for the element at column-major index `at`: a scalar number, logical or
    // complex value; uniform's error otherwise.
    Checked<void> add(const Value& v, uint64_t at);
    static qv::Result<void, RuntimeError> fail();
    // The results as a logical, double or complex array of `dims`.
    Built<Value> finish(const Shape& dims) &&;
};

// The struct handed to an error handler for the element at linear index `index` (0-based) and
// subscripts `subs` (0-based): identifier, message, index and indices.
Checked<Value> error_record(const RuntimeError& e, uint64_t index, const Shape& subs);

}  // namespace marvex_runtime::builtins::cells::core::cellfun
