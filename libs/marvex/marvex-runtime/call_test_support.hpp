// Test helpers for the call path: calls by name, value shorthands, and user-function hooks that a
// test installs on its thread for its own lifetime.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime::testing {

using namespace marvex_builtins;

BuiltinResult call(std::string_view name, std::vector<Value> args, OutputCount count = std::nullopt);
// The same call with the arguments written in place ({a, b}): no vector is built at the call site.
BuiltinResult call(std::string_view name, std::initializer_list<Value> args, OutputCount count = std::nullopt);

Value str(std::string_view s);
Value chars(std::string_view s);

// The message and identifier of a failed call, for table tests.
struct Failure {
    std::string message;
    std::optional<std::string> identifier;
    bool operator==(const Failure&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Failure& f);

Failure failure_of(const BuiltinResult& r);

// Expects `name` called on `args` to fail with `message` and `identifier` (nullptr: none), or with
// `expected`; `label` names the case in a report. One call per row keeps long tables of cases cheap
// to compile.
void expect_failure(std::string_view label, std::string_view name, std::initializer_list<Value> args,
                    std::string_view message, const char* identifier);
void expect_failure(std::string_view label, std::string_view name, std::initializer_list<Value> args,
                    std::string_view message, const std::string& identifier);
void expect_failure(std::string_view label, std::string_view name, std::initializer_list<Value> args,
                    const Failure& expected);
// Expects `name` called on `args` to give `expected` (a value, or a failure as above).
void expect_call(std::string_view label, std::string_view name, std::initializer_list<Value> args,
                 const Value& expected);
void expect_call(std::string_view label, std::string_view name, std::initializer_list<Value> args,
                 const Failure& expected);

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

    explicit UserFunctions(std::map<std::string, uint64_t> ids, Body body = nullptr);
    ~UserFunctions();
    UserFunctions(const UserFunctions&) = delete;
    UserFunctions& operator=(const UserFunctions&) = delete;

    const std::vector<Invocation>& invocations() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

MethodDef method(std::string class_name, std::string name, Access access = Access::Public, bool is_static = false);

ClassDef class_def(std::string name, std::optional<std::string> parent, std::vector<MethodDef> methods = {});

}  // namespace marvex_runtime::testing
