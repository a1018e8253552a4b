// Calls by name that hand their arguments over. A builtin that returns its first argument updated
// (setfield, subsasgn) then writes a record that no other copy holds in place, where the call
// through a span of arguments copies each of them first and so writes into a copy of the record.
// A caller that keeps its own copy of an argument keeps the copy semantics either way.
#pragma once

#include <concepts>
#include <string_view>

#include "marvex/marvex-builtins/builtin_args.hpp"
#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime {

using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;

// call_builtin with the arguments moved into the builtin: the same candidates, output count,
// errors and device retry; the arguments are left valid but unspecified.
BuiltinResult call_builtin_moved(std::string_view name, BuiltinArgs&& args, OutputCount count = std::nullopt);

// The same call of args[first..], those handed over; the arguments before them are left as they are
// (a name viewed in one of them stays valid).
BuiltinResult call_builtin_moved_from(std::string_view name, BuiltinArgs& args, size_t first,
                                      OutputCount count = std::nullopt);

// call_builtin(name, std::move(args), count) for an argument list given by move; an argument list
// that is not handed over goes to the copying call of dispatcher.hpp.
template <class A>
    requires std::same_as<A, BuiltinArgs>
BuiltinResult call_builtin(std::string_view name, A&& args, OutputCount count = std::nullopt) {
    return call_builtin_moved(name, std::move(args), count);
}

}  // namespace marvex_runtime
