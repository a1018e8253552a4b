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

// The parameters of who's and whos's signature forms.
inline constexpr ParamDoc kWhoSelector[] = {
    {.name = "selector", .description = "Name filters, wildcard patterns, or options.", .kind = ParamKind::Text}};
inline constexpr ParamDoc kWhoFile[] = {
    {.name = "file_kw", .description = "File mode option.", .kind = ParamKind::OptionName},
    {.name = "filename", .description = "MAT-file path.", .kind = ParamKind::Text},
    {.name = "selector", .description = "Name filters, wildcard patterns, or options.", .kind = ParamKind::Text}};
inline constexpr ParamDoc kWhoRegexp[] = {
    {.name = "regexp_kw", .description = "Regexp mode option.", .kind = ParamKind::OptionName},
    {.name = "pattern", .description = "Regular-expression patterns.", .kind = ParamKind::Text}};

// The rows of who's and whos's error tables, in the order of WhoRow: CODE is "WHO" or "WHOS", NAME
// the builtin's name, both as string literals.
#define MARVEX_WHO_ERROR_ROWS(CODE, NAME)                                                                       \
    {"MX." CODE ".FILE_REQUIRES_FILENAME", "The '-file' option is provided without a filename.",               \
     NAME ": '-file' requires a filename", {}},                                                                  \
    {"MX." CODE ".FILE_DUPLICATE", "The '-file' option is provided more than once.",                           \
     NAME ": '-file' may only be specified once", {}},                                                           \
    {"MX." CODE ".REGEXP_REQUIRES_PATTERN", "The '-regexp' option is provided without patterns.",              \
     NAME ": '-regexp' requires at least one pattern", {}},                                                      \
    {"MX." CODE ".REGEXP_EMPTY_PATTERN", "The '-regexp' option receives only empty patterns.",                 \
     NAME ": '-regexp' requires non-empty pattern strings", {}},                                                 \
    {"MX." CODE ".REGEXP_INVALID", "A regexp pattern fails to compile.", NAME ": invalid regular expression", {}}, \
    {"MX." CODE ".OPTION_UNSUPPORTED", "An unsupported option token is provided.", NAME ": unsupported option", {}}, \
    {"MX." CODE ".FILENAME_ARG_TYPE", "Filename argument is not a char row or string scalar.",                 \
     NAME ": filename must be a character vector or string scalar", {}},                                         \
    {"MX." CODE ".SELECTOR_CELL_MEMBER_TYPE", "A selector cell contains a non-string-like element.",           \
     NAME ": selection cells must contain string or character scalars", {}},                                     \
    {"MX." CODE ".SELECTOR_ARG_TYPE", "Selector argument is not a char array/string/string array/cell thereof.", \
     NAME ": selections must be character vectors, string scalars, string arrays, or cell arrays of those types", {}}, \
    {"MX." CODE ".PATTERN_INVALID", "Wildcard selector pattern fails to parse.", NAME ": invalid pattern", {}}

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

qv::Result<WhoOptions, RuntimeError> parse_who_arguments(const BuiltinErrors& errors, BuiltinArgs args);
qv::Result<std::vector<std::string>, RuntimeError> parse_selection(const BuiltinErrors& errors, const Value& v);
qv::Result<std::string, RuntimeError> resolve_mat_path(const BuiltinErrors& errors, const Value& file);

// Everything who and whos share: the arguments read, the source listed and the variables selected.
qv::Result<WhoSelection, RuntimeError> select_who_variables(const BuiltinErrors& errors, BuiltinArgs args);

}  // namespace marvex_runtime::builtins::introspection
