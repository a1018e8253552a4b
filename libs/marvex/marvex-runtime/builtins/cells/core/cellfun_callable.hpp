// Callbacks of cellfun (and of arrayfun): function names, handles and closures resolved once to a
// callable, and one call of it with a list of arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtin_call_site.hpp"

namespace marvex_runtime::builtins::cells::core {

struct CellfunCallable {
    // A user function of that name, else the builtin (its registrations found once).
    struct Named {
        explicit Named(std::string_view name) : builtin(name) {}
        const std::string& name() const { return builtin.name(); }
        mutable BuiltinCallSite builtin;
    };
    // A user function through its package-qualified identity only.
    struct Qualified {
        std::string name;
    };
    struct Closure {
        std::optional<uint64_t> function;
        std::string name;
        std::vector<Value> captures;
    };
    // Answered without calling anything.
    enum class Special : uint8_t { IsClass, ProdOfSize };

    std::variant<Named, Qualified, Closure, Special> v;
};

// cellfun's invalid-input error with this message.
RuntimeError cellfun_invalid(std::string message);

// The closure the user-function resolver knows under that name (no captures); nothing otherwise.
std::optional<CellfunCallable> callable_from_function_name(std::string_view name);
qv::Result<CellfunCallable, RuntimeError> callable_from_name_text(std::string_view text);
qv::Result<CellfunCallable, RuntimeError> callable_from_value(const Value& v);
BuiltinResult invoke_callable(const CellfunCallable& f, std::span<const Value> args);
// isclass or prodofsize applied to the arguments.
BuiltinResult invoke_special(CellfunCallable::Special s, std::span<const Value> args);

// One element's answer from an element query: a logical or a real scalar.
struct ElementAnswer {
    bool logical = false;
    double value = 0;
};
// Answers what the callable answers for one host argument without making the call, or nothing
// where the call must be made (it would fail, and its error is the one to report).
using ElementQuery = std::optional<ElementAnswer> (*)(const Value& x);
// The query of a callable that calls the runtime's own isempty, numel or ndims (no user
// function and no other builtin of that name) or is prodofsize; null otherwise. Valid until
// user code runs.
ElementQuery element_query_of(const CellfunCallable& f);

}  // namespace marvex_runtime::builtins::cells::core
