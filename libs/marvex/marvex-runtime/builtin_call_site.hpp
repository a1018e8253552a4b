// A call by a name fixed where the call is written (a loop of compiled code, a builtin calling
// another by name): the name's builtins are found once and kept while the registry is unchanged,
// so a call compares no name. Each call is call_builtin's, or call_builtin_moved's with the
// arguments handed over: the same candidates, output count, errors and device retry. One thread
// at a time.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "marvex/marvex-builtins/builtin_args.hpp"
#include "marvex/marvex-builtins/builtin_lookup.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime {

class BuiltinCallSite {
public:
    explicit BuiltinCallSite(std::string_view name) : lookup_(name) {}

    const std::string& name() const { return lookup_.name(); }
    marvex_builtins::BuiltinResult call(std::span<const marvex_builtins::Value> args, OutputCount count = std::nullopt);
    marvex_builtins::BuiltinResult call_moved(marvex_builtins::BuiltinArgs&& args, OutputCount count = std::nullopt);

private:
    marvex_builtins::BuiltinLookup lookup_;
};

}  // namespace marvex_runtime
