// Call dispatch by name and by callable identity: the one entry through which builtins, methods and
// constructors are called.
//
// call_builtin pushes the requested output count for the whole call (popped on every way out),
// then calls the registered builtins of the name in registration order; without one it tries a
// method of the first argument's class, a static method written class.method and a constructor,
// and otherwise reports "Undefined function: {name}" (Marvex:UndefinedFunction).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-runtime/callable_identity.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime {

using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::RuntimeError;
using marvex_builtins::Value;

BuiltinResult call_builtin(std::string_view name, std::span<const Value> args, OutputCount count = std::nullopt);
// The same call, or nothing (and no error built) when nothing answers to the name.
std::optional<BuiltinResult> call_builtin_if_defined(std::string_view name, std::span<const Value> args,
                                                     OutputCount count = std::nullopt);
// The same call; kept as a separate entry for callers that name it.
inline BuiltinResult call_builtin_boxed(std::string_view name, std::span<const Value> args,
                                        OutputCount count = std::nullopt) {
    return call_builtin(name, args, count);
}

// Offers the call to the user-function hooks first; otherwise a Qualified ExternalName, a Plain
// DynamicName or a Plain Imported path goes to call_builtin under its derived name. Anything else:
// "Undefined function for callable identity {identity}" (Marvex:UndefinedFunction).
BuiltinResult call_callable(const CallableIdentity& identity, NameForm form, std::vector<Value> args, size_t count);
// The same call, or nothing (and no error built) where call_callable reports an undefined function
// of its own.
std::optional<BuiltinResult> call_callable_if_defined(const CallableIdentity& identity, NameForm form,
                                                      std::span<const Value> args, size_t count);

// The identifier is exactly "Marvex:UndefinedFunction".
bool error_is_undefined_function(const RuntimeError& error);

// A GpuTensor, or a cell, struct, object, output list or closure holding one at any depth.
// Handle objects are not looked into.
bool value_contains_gpu(const Value& v);

// The class whose code runs on this thread, used for private and protected access.
std::optional<std::string> current_class_context();

// Sets the current class context for its lifetime and restores the previous one on every way out.
class ClassContextScope {
public:
    explicit ClassContextScope(std::optional<std::string> class_name);
    ~ClassContextScope();
    ClassContextScope(const ClassContextScope&) = delete;
    ClassContextScope& operator=(const ClassContextScope&) = delete;

private:
    std::optional<std::string> previous_;
};

}  // namespace marvex_runtime
