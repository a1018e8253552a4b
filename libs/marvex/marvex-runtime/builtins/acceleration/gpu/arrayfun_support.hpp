// arrayfun's callbacks (resolved once, invoked per element), its error rows, and the typed
// collection of uniform results.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::acceleration::gpu::arrayfun_support {

// arrayfun's error table, in its documented order.
enum Row : size_t { kInvalidInput, kUniformOutputOption, kCallbackFailed, kUniformOutputType, kInternal, kUndefined };
extern const ErrorRow kRows[6];
extern const BuiltinErrors kErrors;

// A text with the row's identifier, naming arrayfun.
RuntimeError arrayfun_error(std::string text, Row r);

struct ArrayfunCallable {
    struct Closure {
        std::optional<uint64_t> bound_function;
        std::string function_name;
        std::vector<Value> captures;
    };
    // A name without a package path: a user function of that name, else the builtin.
    struct PlainName {
        std::string name;
    };
    // A package-qualified name: user functions only.
    struct DottedName {
        std::string name;
    };
    std::variant<Closure, PlainName, DottedName> v;
};

qv::Result<ArrayfunCallable, RuntimeError> arrayfun_callable_from_text(std::string_view text);
qv::Result<ArrayfunCallable, RuntimeError> arrayfun_callable_from_value(const Value& v);
// The callback's one value; its own error unchanged.
BuiltinResult invoke_arrayfun_callable(const ArrayfunCallable& f, std::span<const Value> args);

// The provider kernel of a listed builtin (sin, cos, abs, exp, log, sqrt; plus, minus, times,
// rdivide, ldivide) over device inputs of one shape, when `eligible` (uniform output, no handler) and
// a provider is active; nothing otherwise, a failing kernel included.
std::optional<Value> arrayfun_device_path(const ArrayfunCallable& f, bool eligible, std::span<const Value> inputs);

// One array input decoded once; `broadcast` inputs (one element among more) give element 0 for
// every index.
struct ArrayfunInput {
    Value holder;
    Value::Kind kind = Value::Kind::Num;
    uint64_t count = 1;
    Shape shape;
    bool broadcast = false;

    // Element i as the callback's argument: Num, Bool, Complex, String, a 1-by-1 char, or the scalar itself.
    Value element(uint64_t i) const;
};

// The inputs gathered and decoded in order (cells and structs refused first), with the common
// element count and the result shape of the size rule.
qv::Result<std::vector<ArrayfunInput>, RuntimeError> host_inputs(std::vector<Value>& values, uint64_t& count,
                                                                 Shape& shape);

// The ErrorHandler's first argument for element i: identifier, message, index and subscripts.
Value error_struct(const RuntimeError& e, uint64_t i, const Shape& shape);

// Uniform results kept unboxed; the buffer widens (logical or char to double, any to complex) in
// one pass when a wider kind arrives.
class UniformCollector {
public:
    enum class Kind : uint8_t { Empty, Logical, Double, Complex, Char };

    void reserve(size_t n) { reserved_ = n; }
    // The accepted scalar of a host value, appended; UniformOutputType otherwise.
    qv::Status<RuntimeError> append(const Value& v);
    // The result array of the shape (as many elements as collected).
    BuiltinResult into_value(const Shape& shape) &&;

private:
    void widen(Kind to);
    Kind kind_ = Kind::Empty;
    size_t reserved_ = 0;
    std::vector<uint8_t> flags_;
    std::vector<double> reals_;
    std::vector<std::complex<double>> pairs_;
    std::vector<char32_t> chars_;
};

// A Tensor or LogicalArray uploaded (logical marked) when an input was on the device and a
// provider is active; other values unchanged.
BuiltinResult reupload_uniform_result(Value v, bool any_on_device);

}  // namespace marvex_runtime::builtins::acceleration::gpu::arrayfun_support
