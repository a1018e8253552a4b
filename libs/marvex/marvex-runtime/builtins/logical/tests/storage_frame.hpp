// The frame of isreal, islogical and isnumeric: the host rule for host values; for a device array
// the provider's metadata hook, then (logical questions) the runtime's logical mark, then a gather.
#pragma once

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::logical::tests {

struct StorageTestSpec {
    const BuiltinErrors* errors;
    size_t internal_row;
    bool (*host)(const Value&);  // never sees a device array
    bool ask_isreal;             // logical_isreal, else logical_islogical
    bool negate_hook;            // isnumeric answers the negation of logical_islogical
    bool use_mark;               // consult handle_is_logical before gathering
};

BuiltinResult storage_test(std::vector<Value> args, const StorageTestSpec& spec);

}  // namespace marvex_runtime::builtins::logical::tests
