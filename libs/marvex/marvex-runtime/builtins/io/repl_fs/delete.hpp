// What delete's files share: its error table and the deletion of handle objects and listeners.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::io::repl_fs::delete_files {

inline constexpr std::string_view kName = "delete";

inline constexpr std::string_view kInvalidInput = "Marvex:delete:InvalidInput";
inline constexpr std::string_view kInvalidHandle = "Marvex:delete:InvalidHandle";
inline constexpr std::string_view kEmptyFilename = "Marvex:delete:EmptyFilename";
inline constexpr std::string_view kInvalidPattern = "Marvex:delete:InvalidPattern";
inline constexpr std::string_view kFileNotFound = "Marvex:DELETE:FileNotFound";
inline constexpr std::string_view kDirectories = "Marvex:delete:Directories";
inline constexpr std::string_view kPermissionDenied = "Marvex:DELETE:PermissionDenied";

inline constexpr ErrorRow kRows[] = {
    {"MX.DELETE.INVALID_INPUT", "Input arguments are missing or contain unsupported filename value types.",
     "delete: invalid input", kInvalidInput},
    {"MX.DELETE.INVALID_HANDLE",
     "Handle deletion inputs are mixed with filename inputs or contain unsupported handle values.",
     "delete: invalid handle input", kInvalidHandle},
    {"MX.DELETE.EMPTY_FILENAME", "A filename input is empty after trimming.", "delete: filename cannot be empty",
     kEmptyFilename},
    {"MX.DELETE.INVALID_PATTERN", "Wildcard pattern parsing or structure validation fails.",
     "delete: invalid wildcard pattern", kInvalidPattern},
    {"MX.DELETE.FILE_NOT_FOUND", "Target path does not exist or pattern matches no files.", "delete: file not found",
     kFileNotFound},
    {"MX.DELETE.IS_DIRECTORY", "Target path is a directory instead of a file.", "delete: cannot delete directories",
     kDirectories},
    {"MX.DELETE.OS_ERROR", "Underlying filesystem operation fails while deleting files.",
     "delete: filesystem deletion failed", kPermissionDenied},
};

inline constexpr BuiltinErrors kErrors{kName, kRows};

using Status = qv::Status<RuntimeError>;

RuntimeError fail(std::string message, std::string_view identifier);

// The values that `v` is made of: `v` itself, or the elements of a cell array with cells inside
// cells opened in storage order (a missing element reads as the empty matrix). Walked without native
// recursion, so cells nested to any depth are read.
std::vector<const Value*> cell_leaves(const Value& v);

// Deletes every handle object and listener of the arguments (cells walked); the one deleted handle,
// or 0 for several (delete_handles.cpp).
BuiltinResult delete_handles(std::span<const Value> args);

}  // namespace marvex_runtime::builtins::io::repl_fs::delete_files
