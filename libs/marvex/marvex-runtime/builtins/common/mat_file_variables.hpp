// The variables of a MAT-file, for the builtins that list them (who -file, whos -file). The MAT-file
// reader installs itself here; without it, every read reports that the reader is unavailable.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common {

using MatFileVariables = std::vector<std::pair<std::string, marvex_builtins::Value>>;
using MatFileResult = qv::Result<MatFileVariables, marvex_builtins::RuntimeError>;

// Reads the file's variables in file order; its errors speak as load ("load: ...").
using MatFileReader = MatFileResult (*)(std::string_view path);

// The reader's installation point (load's MAT-file reader installs itself at start); returns the
// reader it replaces. nullptr puts back the default, which fails with
// "load: MAT-file reader unavailable" (Marvex:load:ReaderUnavailable).
MatFileReader set_mat_file_reader(MatFileReader reader);

// The file's variables, or the reader's error relabelled for `builtin`: every "load:" of its
// message becomes "<builtin>:", the builtin name is set, the identifier kept, and the reader's
// error is attached as the source.
MatFileResult read_mat_file_variables(std::string_view path, std::string_view builtin);

}  // namespace marvex_runtime::builtins::common
