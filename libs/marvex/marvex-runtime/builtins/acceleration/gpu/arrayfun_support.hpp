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
