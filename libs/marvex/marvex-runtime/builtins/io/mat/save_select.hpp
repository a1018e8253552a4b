// What save's files share: its error table and the selection of the variables to write.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::io::save {

// Declares what the save builtin's entry point and its selection step have in common. The entry
// point gathers its arguments with host, passes the option arguments to selected_variables and
// receives the pairs of name and value to write. Both sides report failures through kErrors, using
// identifiers listed in kRows. The constants are inline, so the files that include this header
// share one definition of each.
inline constexpr std::string_view kName = "save";

// Serves twice: as the documented errors in save's signature and as the table behind kErrors. Code
// that raises an error names its row by the identifier text.
inline constexpr ErrorRow kRows[] = {
    {.code = "MX.SAVE.INVALID_ARGUMENT",
     .condition = "Arguments do not match supported save invocation forms.",
     .message = "save: invalid argument",
     .identifier = "Marvex:save:InvalidArgument"},
    {.code = "MX.SAVE.INVALID_OPTION",
     .condition = "Option token or option value is invalid.",
     .message = "save: invalid option",
     .identifier = "Marvex:save:InvalidOption"},
    {.code = "MX.SAVE.SELECTION",
     .condition = "Requested variables or struct fields cannot be resolved.",
     .message = "save: variable selection failed",
     .identifier = "Marvex:save:Selection"},
    {.code = "MX.SAVE.FILENAME",
     .condition = "Filename is invalid or cannot be normalized.",
     .message = "save: invalid filename",
     .identifier = "Marvex:save:Filename"},
    {.code = "MX.SAVE.IO",
     .condition = "MAT-file cannot be written or finalized.",
     .message = "save: MAT-file I/O failure",
     .identifier = "Marvex:save:Io"},
    {.code = "MX.SAVE.UNSUPPORTED",
     .condition = "Unsupported save mode or value type is requested.",
     .message = "save: unsupported operation",
     .identifier = "Marvex:save:Unsupported"},
    {.code = "MX.SAVE.WORKSPACE",
     .condition = "Workspace state is unavailable.",
     .message = "save: workspace state unavailable",
     .identifier = "Marvex:save:Workspace"},
};
inline constexpr BuiltinErrors kErrors{kName, kRows};

// These three repeat identifiers from kRows and have to be changed together with them.
inline constexpr std::string_view kInvalidArgument = "Marvex:save:InvalidArgument";
inline constexpr std::string_view kInvalidOption = "Marvex:save:InvalidOption";
inline constexpr std::string_view kSelection = "Marvex:save:Selection";

using Names = std::vector<std::string>;
using Variables = std::vector<std::pair<std::string, Value>>;
// The result type of the selection steps, which lets QV_TRY hand a RuntimeError from one step up
// through the next.
template <class T>
using Res = qv::Result<T, RuntimeError>;

// A value on the host (device arrays gathered).
Res<Value> host(const Value& v);

// The variables that save's option arguments select, gathered, each once at its last position.
Res<Variables> selected_variables(std::span<const Value> options);

}  // namespace marvex_runtime::builtins::io::save
