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

namespace marvex_runtime::builtins::cells::core {

struct CellfunCallable {
    // A user function of that name, else the builtin.
    struct Named {
        std::string name;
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

// The closure the user-function resolver knows under that name (no captures); nothing otherwise.
std::optional<CellfunCallable> callable_from_function_name(std::string_view name);
qv::Result<CellfunCallable, RuntimeError> callable_from_name_text(std::string_view text);
qv::Result<CellfunCallable, RuntimeError> callable_from_value(const Value& v);
BuiltinResult invoke_callable(const CellfunCallable& f, std::span<const Value> args);

}  // namespace marvex_runtime::builtins::cells::core
