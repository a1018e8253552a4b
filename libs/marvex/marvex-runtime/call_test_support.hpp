// Test helpers for the call path: calls by name, value shorthands, and user-function hooks that a
// test installs on its thread for its own lifetime.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime::testing {

using namespace marvex_builtins;

inline BuiltinResult call(std::string_view name, std::vector<Value> args, OutputCount count = std::nullopt) {
    return call_builtin(name, args, count);
}

inline Value str(std::string_view s) { return Value::from_str(s); }
inline Value chars(std::string_view s) { return Value(make_char_row(s)); }

// The message and identifier of a failed call, for table tests.
struct Failure {
    std::string message;
    std::optional<std::string> identifier;
    bool operator==(const Failure&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Failure& f) {
    return os << '"' << f.message << "\" [" << f.identifier.value_or("<none>") << ']';
}

inline Failure failure_of(const BuiltinResult& r) {
    if (r) return {"<success: " + r->fmt_debug() + ">", std::nullopt};
    return {r.error().message, r.error().identifier};
}

// User functions of a test: names mapped to ids, and one body that answers every invocation.
// Each invocation is recorded with its arguments and output count.
class UserFunctions {
public:
    struct Invocation {
        uint64_t id;
        std::vector<Value> args;
        size_t count;
    };
    using Body = std::function<BuiltinResult(uint64_t id, std::span<const Value> args, size_t count)>;

    explicit UserFunctions(std::map<std::string, uint64_t> ids, Body body = nullptr)
        : state_(std::make_shared<State>(State{std::move(ids), std::move(body), {}})) {
        auto state = state_;
        set_user_function_resolver(std::make_shared<const UserFunctionResolver>(
            [state](std::string_view name) -> std::optional<FunctionId> {
                auto it = state->ids.find(std::string(name));
                if (it == state->ids.end()) return std::nullopt;
                return FunctionId{it->second};
            }));
        set_user_function_invoker(std::make_shared<const UserFunctionInvoker>(
            [state](FunctionId id, std::span<const Value> args, size_t count) -> BuiltinResult {
                state->invocations.push_back({id.value, {args.begin(), args.end()}, count});
                if (state->body) return state->body(id.value, args, count);
                return Value(static_cast<double>(id.value));
            }));
    }
    ~UserFunctions() {
        set_user_function_resolver(nullptr);
        set_user_function_invoker(nullptr);
    }
    UserFunctions(const UserFunctions&) = delete;
    UserFunctions& operator=(const UserFunctions&) = delete;

    const std::vector<Invocation>& invocations() const { return state_->invocations; }

private:
    struct State {
        std::map<std::string, uint64_t> ids;
        Body body;
        std::vector<Invocation> invocations;
    };
    std::shared_ptr<State> state_;
};

inline MethodDef method(std::string class_name, std::string name, Access access = Access::Public,
                        bool is_static = false) {
    MethodDef m;
    m.function_name = class_name + "." + name;
    m.name = std::move(name);
    m.owner_class = std::move(class_name);
    m.access = access;
    m.is_static = is_static;
    return m;
}

inline ClassDef class_def(std::string name, std::optional<std::string> parent, std::vector<MethodDef> methods = {}) {
    ClassDef d;
    d.name = std::move(name);
    d.parent = std::move(parent);
    for (MethodDef& m : methods) d.methods.emplace(m.name, std::move(m));
    return d;
}

}  // namespace marvex_runtime::testing
