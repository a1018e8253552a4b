// An error whose message is taken as given, with the builtin name set and no identifier (the
// plotting builtins and the size readers of the index builtins).
#pragma once

#include <string>
#include <string_view>

#include "marvex/marvex-builtins/runtime_error.hpp"

namespace marvex_runtime::builtins::common {

marvex_builtins::RuntimeError plot_error_with_message(std::string_view builtin, std::string message);

}  // namespace marvex_runtime::builtins::common
