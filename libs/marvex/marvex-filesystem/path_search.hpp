// Search-path lookup: the process-wide search path, candidate paths for function, package and
// class-folder names, and the "~" expansion of path arguments.
//
// Errors are plain texts that begin with the calling builtin's name; callers wrap them in their
// own runtime errors.
#pragma once

#include "common/result/result.hpp"
#include "marvex/marvex-filesystem/provider.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marvex_runtime::builtins::common::path_search {

using marvex_filesystem::Path;

template <class T>
using SearchResult = qv::Result<T, qv::Error>;

// `MARVEX_PATH`, then `MATLABPATH`: split at ";", pieces trimmed, empty ones dropped, joined by ";".
std::string initial_search_path();

// A copy of the search path text (created from the environment on first use).
std::string search_path_snapshot();

// Replaces the search path text, after setting `MARVEX_PATH` to it (removed when the text is
// empty). A text the environment cannot hold (a NUL inside, or a refusal of the platform) changes
// nothing and gives the reason.
SearchResult<void> try_set_search_path(std::string_view text);
// The same, a refused text ignored.
void set_search_path(std::string_view text);

// The pieces of a path list between ";", trimmed of white space, empty ones dropped.
std::vector<std::string_view> split_path_list(std::string_view text);
// split_path_list of the search path text.
std::vector<std::string> search_path_entries();

// Whether a name is to be taken as a path rather than a (qualified) function name.
bool path_search_classify(std::string_view name);

// The user's home folder, if the environment names one.
std::optional<std::string> home_dir();

// The name with a leading "~" expanded to the home folder.
SearchResult<Path> path_search_expand(std::string_view name, std::string_view builtin);

// The current folder, then each search-path entry (expanded), without duplicates.
SearchResult<std::vector<Path>> path_search_dirs(std::string_view builtin);

// Candidate paths for a name: folder + "+pkg" folders + leaf, per search folder.
SearchResult<std::vector<Path>> search_path_candidates(std::string_view name, std::string_view builtin);

// As search_path_candidates, with "@" before the leaf.
SearchResult<std::vector<Path>> class_folder_candidates(std::string_view name, std::string_view builtin);

// Candidates followed by their variants with each extension (".m") appended.
SearchResult<std::vector<Path>> path_candidates_with_extensions(std::string_view name,
                                                                const std::vector<std::string>& extensions,
                                                                std::string_view builtin);

// The candidates that are existing regular files, in candidate order.
SearchResult<std::vector<Path>> find_on_path(std::string_view name, const std::vector<std::string>& extensions,
                                             std::string_view builtin);

// Whether the last component of the path has an extension (a "." after its first character).
bool path_has_extension(const Path& path);

// The first regular file among the bases (when `name_itself`) and, when `extend`, each base with
// each non-empty extension appended, base by base; one metadata query per candidate.
std::optional<Path> first_file(const std::vector<Path>& bases, std::span<const std::string_view> extensions,
                               bool name_itself, bool extend);

// Whether the path names an existing folder (links followed); any failure counts as no.
bool folder_exists_async(const Path& path);

// Whether the path names an existing regular file (links followed); any failure counts as no.
bool path_exists_async(const Path& path);

// Whether the first 64 KiB of the file contain `needle`, ASCII letter case ignored.
bool path_search_read(const Path& path, std::string_view needle);

}  // namespace marvex_runtime::builtins::common::path_search
