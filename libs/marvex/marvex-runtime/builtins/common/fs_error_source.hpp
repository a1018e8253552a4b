// A filesystem failure attached to a runtime error as its cause.
#pragma once

#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-filesystem/provider.hpp"

namespace marvex_runtime::builtins::common {

// The error with the failure as its source: displayed by its text, debugged with its kind.
marvex_builtins::RuntimeError with_fs_source(marvex_builtins::RuntimeError err,
                                             const marvex_filesystem::FsError& cause);

}  // namespace marvex_runtime::builtins::common
