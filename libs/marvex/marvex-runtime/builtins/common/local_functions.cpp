/*
 * Holds one shared registry pointer per thread: setting it changes the calling thread only, and a
 * reader's copy keeps a replaced registry alive.
 */
#include "marvex/marvex-runtime/builtins/common/local_functions.hpp"

namespace marvex_runtime::builtins::common {

namespace {
thread_local std::shared_ptr<const LocalFunctionRegistry> t_registry;
}

void set_local_function_registry(std::shared_ptr<const LocalFunctionRegistry> registry) {
    t_registry = std::move(registry);
}

std::shared_ptr<const LocalFunctionRegistry> local_function_registry() {
    return t_registry;
}

}  // namespace marvex_runtime::builtins::common
