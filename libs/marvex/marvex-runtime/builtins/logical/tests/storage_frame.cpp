/*
 * Answers a yes-or-no question about the storage of one value; the first source able to answer
 * ends the call, so elements are copied to the host only when nothing cheaper has settled it.
 */
#include "marvex/marvex-runtime/builtins/logical/tests/storage_frame.hpp"

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-gather/gather.hpp"

namespace marvex_runtime::builtins::logical::tests {

BuiltinResult storage_test(std::vector<Value> args, const StorageTestSpec& spec) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    const Value& a = args[0];
    auto* h = a.get_if<GpuTensorHandle>();
    if (!h) return Value(spec.host(a));
    const std::string name(spec.errors->builtin());
    const auto identifier = spec.errors->rows()[spec.internal_row].identifier;
    if (auto* provider = marvex_builtins::current_accel_provider()) {
        auto b = spec.ask_isreal ? provider->logical_isreal(*h) : provider->logical_islogical(*h);
        // An empty b means the provider cannot tell, not false. Comparing with negate_hook flips
        // the answer when the flag is set and keeps it otherwise.
        if (b) return Value(*b != spec.negate_hook);
    }
    // An empty logical array stands in for the marked one, so each builtin's own rule answers:
    // true for islogical, false for isnumeric.
    if (spec.use_mark && marvex_builtins::handle_is_logical(*h)) return Value(spec.host(Value(LogicalArray{})));
    auto g = marvex_runtime::gather_value(a);
    if (!g) return qv::fail(spec.errors->message(name + ": " + g.error().message, identifier));
    // The host rule must not be given a device array, so a gather that still returns a handle ends
    // in an error.
    if (g->get_if<GpuTensorHandle>())
        return qv::fail(spec.errors->message(name + ": internal error, GPU value reached host path", identifier));
    return Value(spec.host(*g));
}

}  // namespace marvex_runtime::builtins::logical::tests
