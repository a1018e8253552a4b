// dir's listings: the entries of the current folder, a folder, a file or the matches of a pattern,
// with their local modification dates, before they are sorted and shown.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::dir {

inline constexpr std::string_view kName = "dir";

inline constexpr ErrorRow kRows[] = {
    {"MX.DIR.TOO_MANY_INPUTS", "More than two input arguments are provided.", "dir: too many input arguments"},
    {"MX.DIR.NAME_ARG", "Single name argument is not a character vector or string scalar.",
     "dir: name must be a character vector or string scalar"},
    {"MX.DIR.FOLDER_ARG", "Folder argument is not a character vector or string scalar.",
     "dir: folder must be a character vector or string scalar"},
    {"MX.DIR.PATTERN_ARG", "Pattern argument is not a character vector or string scalar.",
     "dir: pattern must be a character vector or string scalar"},
    {"MX.DIR.FOLDER_WILDCARD", "Folder argument contains wildcard characters.",
     "dir: folder input must not contain wildcard characters"},
};
enum Row { kTooManyInputs, kNameArg, kFolderArg, kPatternArg, kFolderWildcard };
inline constexpr BuiltinErrors kErrors{kName, kRows};

struct DirListingEntry {
    std::string name;
    std::string folder;
    std::string date;
    double bytes = 0;
    double datenum = 0;
    bool isdir = false;
};
using Listing = std::vector<DirListingEntry>;

using Modified = std::optional<std::chrono::system_clock::time_point>;

// The local modification time as "%d-%b-%Y %H:%M:%S" and as a serial date number.
void set_listing_date(DirListingEntry& e, const Modified& modified);
Path parent_or_dot(const Path& p);
std::string last_component(const Path& p);

// The matches of a wildcard pattern (dir_matches.cpp); `display` is the pattern as given.
qv::Result<Listing, RuntimeError> list_wildcard_entries(const std::string& pattern_text, const std::string& display);

// The entries named by dir's arguments (gathered, at most two), in the order they were found.
qv::Result<Listing, RuntimeError> listing_of(std::span<const Value> args);

}  // namespace marvex_runtime::builtins::io::repl_fs::dir
