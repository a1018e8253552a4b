// The file of the running source, as mfilename and localfunctions read it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "marvex/marvex-runtime/source_context.hpp"

namespace marvex_runtime::builtins::introspection {

// The path without the extension of its last component and without a "\\?\" verbatim prefix
// ("\\?\UNC\" becomes "\\").
std::string normalise_source_path(std::string_view path);

// A copy of the thread's current source record (the texts shared), or nothing.
std::optional<SourceRecord> current_source_snapshot();

}  // namespace marvex_runtime::builtins::introspection
