// The arguments and the variable selection of who and whos: names, wildcard patterns, "-regexp",
// "-file" and "global", read once for both builtins.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/regex.hpp"
#include "marvex/marvex-runtime/builtins/common/workspace_hooks.hpp"

namespace marvex_runtime::builtins::introspection {

// The rows of who's and whos's error tables, in this order.
enum WhoRow {
    kWhoFileRequiresFilename,
    kWhoFileDuplicate,
    kWhoRegexpRequiresPattern,
    kWhoRegexpEmptyPattern,
    kWhoRegexpInvalid,
    kWhoOptionUnsupported,
    kWhoFilenameArgType,
    kWhoSelectorCellMemberType,
    kWhoSelectorArgType,
    kWhoPatternInvalid,
};

struct WhoOptions {
    std::vector<std::string> names;
    std::vector<common::regex::Regex> patterns;
    std::optional<Value> file;
    bool global = false;
};

// The selected variables, sorted by name byte-wise (equal names keep their order), and the global
// names they were tested against (empty with a file).
struct WhoSelection {
    common::WorkspaceVariables variables;
    std::vector<std::string> globals;
    bool is_global(const std::string& name) const;
};

qv::Result<WhoOptions, RuntimeError> parse_who_arguments(const BuiltinErrors& errors, std::vector<Value> args);
qv::Result<std::vector<std::string>, RuntimeError> parse_selection(const BuiltinErrors& errors, const Value& v);
qv::Result<std::string, RuntimeError> resolve_mat_path(const BuiltinErrors& errors, const Value& file);

// Everything who and whos share: the arguments read, the source listed and the variables selected.
qv::Result<WhoSelection, RuntimeError> select_who_variables(const BuiltinErrors& errors, std::vector<Value> args);

}  // namespace marvex_runtime::builtins::introspection
