/*
 * Builds a runtime error from a finished message and the name of the builtin that raised it.
 */
#include "marvex/marvex-runtime/builtins/common/plot_error.hpp"

namespace marvex_runtime::builtins::common {

marvex_builtins::RuntimeError plot_error_with_message(std::string_view builtin, std::string message) {
    return marvex_builtins::build_runtime_error(std::move(message), builtin);
}

}  // namespace marvex_runtime::builtins::common
