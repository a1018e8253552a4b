// What cellfun's files share: its error table, the results of uniform mode and the records handed
// to an error handler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/cells/core/cellfun_callable.hpp"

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
// Uniform mode's refusal of a result that is not a scalar.
RuntimeError not_scalar_error();

// Results of uniform mode, each at its element's column-major index, kept as the class they have
// so far: bytes while every result is logical, doubles (true as 1) once one is real, and
// imaginary parts beside them once one is complex.
class Uniform {
public:
    explicit Uniform(uint64_t count) : count_(count) {}

    void put_logical(bool b, uint64_t at) {
        if (state_ == State::Logical) {
            bits_[at] = b;
            return;
        }
        put(b ? 1.0 : 0.0, 0.0, State::Logical, at);
    }
    void put_real(double x, uint64_t at) {
        if (state_ == State::Real) {
            re_[at] = x;
            return;
        }
        put(x, 0.0, State::Real, at);
    }
    // A callback result: a scalar number, logical or complex value (true); false for any other
    // value, which uniform mode refuses.
    bool add(const Value& v, uint64_t at);
    // The results as a logical, double or complex array of `dims` (double zeros before any result).
    Built<Value> finish(const Shape& dims) &&;

private:
    enum class State : uint8_t { Empty, Logical, Real, Complex };
    // The first result, and a result of a class that widens the ones before it.
    void put(double x, double y, State s, uint64_t at);

    uint64_t count_;
    State state_ = State::Empty;
    std::vector<uint8_t> bits_;
    std::vector<double> re_;
    std::vector<double> im_;
};

// A call's arguments read: the callback, the error handler, uniform mode, the cells and the extra
// arguments (moved out of `args`, on the host).
struct Plan {
    CellfunCallable callback;
    std::optional<CellfunCallable> handler;
    bool uniform = true;
    std::vector<const CellArray*> cells;
    std::vector<Value> extras;
};
Checked<Plan> read_arguments(BuiltinArgs& args);

// The struct handed to an error handler for the element at linear index `index` (0-based) and
// subscripts `subs` (0-based): identifier, message, index and indices.
Checked<Value> error_record(const RuntimeError& e, uint64_t index, const Shape& subs);

}  // namespace marvex_runtime::builtins::cells::core::cellfun
