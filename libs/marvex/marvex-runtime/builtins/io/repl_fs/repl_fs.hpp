// What the folder and file builtins share: argument gathering and texts, home expansion, the
// current folder, the status outcome with its output packing, path components, and the copy and
// move frame of copyfile and movefile.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::io::repl_fs {

using marvex_filesystem::FsError;
using marvex_filesystem::Path;

// Host copies of the arguments, in order; a failed gather becomes "<builtin>: <message>" with the
// gather error's identifier and the gather error as its source.
qv::Result<std::vector<Value>, RuntimeError> gather_args(std::vector<Value> args, const BuiltinErrors& errors);

// The text of a string scalar, a one-element string array or a one-row char array (untrimmed).
std::optional<std::string> value_text(const Value& v);

// Leading "~" expanded; the failure "<builtin>: unable to resolve home directory" raised under the
// builtin (with the identifier when given).
qv::Result<Path, RuntimeError> expand_home(std::string_view text, const BuiltinErrors& errors,
                                           std::optional<std::string_view> identifier = std::nullopt);

// The process's current folder, or the operating-system error.
qv::Result<Path, FsError> current_folder();

// The result of one folder or file operation reported through status outputs.
struct FsOpOutcome {
    double status = 1;
    std::string message;
    std::string message_id;

    static FsOpOutcome success() { return {}; }
    static FsOpOutcome failure(std::string message, std::optional<std::string_view> message_id) {
        return {0, std::move(message), std::string(message_id.value_or(""))};
    }
};

// By the requested output count: the status alone when none is set; otherwise status, message and
// identifier (char rows) cut or padded with zeros to the count.
BuiltinResult outcome_outputs(const FsOpOutcome& outcome);

// Components of a path text: "/" for a root, then the names; repeated separators and "." after
// the first component do not count.
std::vector<std::string_view> path_components(std::string_view text);
bool same_components(const Path& a, const Path& b);
// The last component when it is a name (not ".", "..", or a root).
std::optional<std::string> file_name_of(const Path& p);
// Absolute (against the current folder) and lexically normal.
Path absolute_normal(const Path& p);

// ---- search path, environment and path texts ----

// ASCII capitals lowered, other bytes kept.
std::string ascii_lower(std::string_view s);

// A numeric row of character codes as text: at most two dimensions, the first of them 1 (or also
// 0 when `zero_rows`); each element finite, within 1e-6 of an integer that is a Unicode scalar
// value. None for any other tensor.
std::optional<std::string> code_point_text(const Tensor& t, bool zero_rows);
// value_text, else code_point_text of a real numeric tensor.
std::optional<std::string> component_text(const Value& v, bool zero_rows);

// The folder texts of addpath's and rmpath's arguments: strings, string-array elements, char rows
// (each row of a matrix), code-point rows, and cell elements (gathered, nested cells followed).
// Any other value fails with the row `type_row`.
qv::Result<std::vector<std::string>, RuntimeError> collect_folder_texts(std::span<const Value> args,
                                                                        const BuiltinErrors& errors, size_t type_row);

// Search-path entries name the same folder when their texts are equal byte for byte: names are
// case-sensitive here and "\" is an ordinary character of a name.
inline std::string_view path_entry_key(std::string_view entry) { return entry; }

// The entries joined with ";", empty ones dropped.
std::string join_path_list(const std::vector<std::string>& entries);

// The join of fullfile: an absolute component ("/...") replaces the path, any other is appended
// after one "/" (none when the path already ends with "/"); the first component is taken as it is.
// Empty components are skipped.
void append_component(std::string& path, std::string_view component);

// A folder text of addpath and rmpath resolved: "~" expanded, made absolute against the current
// folder and lexically normalised ("." dropped, ".." applied, no trailing "/").
struct FolderResolveFailure {
    bool current_folder = false;  // else the home expansion failed, with its message
    std::string message;
};
qv::Result<std::string, FolderResolveFailure> resolve_folder(std::string_view text, std::string_view builtin);

// The value of an environment variable as text; empty when unset, when the name cannot be looked
// up (empty, holding "=" or NUL) or when the value is not valid UTF-8.
std::string env_lookup_text(std::string_view name);
// The whole environment in block order, names and values with invalid UTF-8 replaced.
std::vector<std::pair<std::string, std::string>> env_entries_text();
// The temporary folder: `TMPDIR` when set and not empty, else "/tmp".
std::string temp_folder();
// Row r of a char array with its trailing blanks (U+0020 only) removed.
std::string char_row_name(const CharArray& c, uint64_t r);

// genpath's walk from a canonical root: the folder texts in pre-order joined with ";". Subfolders
// are visited in listing order; names beginning with "+" or "@", and "private" and "resources" in
// any ASCII case, are left out, as are the excluded folders (canonical texts) with everything
// below them. Links are followed and each folder is listed once.
std::string folder_tree_list(const std::string& root, const std::vector<std::string>& excludes);

// The pathdef.m text of a search path text: the function returning it, its pieces in comments.
std::vector<std::uint8_t> pathdef_text(std::string_view search_path);

// By the requested output count: `values[0]` alone when none is set, else the list cut or padded
// with zeros to the count.
BuiltinResult pack_outputs(std::vector<Value> values);

// ---- copyfile and movefile ----

// The first five rows of both builtins' tables, in this order.
enum TransferRow : size_t { kNotEnoughInputs, kTooManyInputs, kSourceArg, kDestArg, kFlagArg };

// The texts that differ between copyfile and movefile.
struct TransferTexts {
    std::string_view id_prefix;  // "Marvex:copyfile:"
    std::string_view verb;       // "copy"
    std::string_view verbing;    // "copying"
};

struct TransferRequest {
    Path source;  // expanded
    Path destination;
    bool force = false;
    bool wildcard = false;
};

// The shared call steps: gather, argument count, flag, texts, empty names and home expansion.
// A request, an outcome (empty names), or a raised error.
qv::Result<std::variant<TransferRequest, FsOpOutcome>, RuntimeError> resolve_transfer(std::vector<Value> args,
                                                                                      const BuiltinErrors& errors,
                                                                                      const TransferTexts& texts);

FsOpOutcome transfer_failure(const TransferTexts& texts, std::string_view what, std::string message);
// `Unable to <verb> "{}" to "{}": {}`
FsOpOutcome unable_failure(const TransferTexts& texts, const Path& from, const Path& to, std::string_view reason);

// The matches of a wildcard source (the entries of its folder whose names match its last
// component, in listing order), after checking that the destination is an existing folder.
std::variant<std::vector<Path>, FsOpOutcome> wildcard_sources(const TransferRequest& request,
                                                              const TransferTexts& texts);

// `same_path`: equal components, else equal canonical forms.
bool same_path(const Path& a, const Path& b);
// `t` lies strictly inside `s`: as written, as absolute normal paths, or canonically (the
// deepest existing folder of `t` resolved).
bool is_strict_descendant(const Path& s, const Path& t);

// One file through an 8 KiB buffer, then the source's read-only flag on the copy.
marvex_filesystem::FsStatus copy_one_file(const Path& source, const Path& target);
// A folder tree, links followed; a link back into a folder being copied, or into the copy itself,
// fails with a loop error. Each folder takes the source's read-only flag after its entries.
marvex_filesystem::FsStatus copy_folder_tree(const Path& source, const Path& target);
// The same tree copy with each file streamed through a buffer of `buffer_bytes`.
marvex_filesystem::FsStatus copy_folder_tree(const Path& source, const Path& target, std::size_t buffer_bytes);

}  // namespace marvex_runtime::builtins::io::repl_fs
