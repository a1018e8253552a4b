// What a builtin source file includes: the value model, registration records, runtime errors
// and the builtin error builders. Everything of marvex_builtins is visible in marvex_runtime.
#pragma once

#include "marvex/marvex-builtins/display.hpp"
#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/types.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime {
using namespace marvex_builtins;
}  // namespace marvex_runtime
