/*
 * Looks for device data before gathering, so that a value without any is handed back untouched,
 * with no copy.
 */
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace marvex_runtime::builtins::common {

marvex_builtins::BuiltinResult host_value(marvex_builtins::Value v) {
    if (!value_contains_gpu(v)) return v;
    return gather_if_needed(v);
}

}  // namespace marvex_runtime::builtins::common
