// Files inside an imported course: asset paths and starter code.
#pragma once

#include "host/host.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace calivorn_self_teaching_lib::commands::course_assets {

// Depth-first search below `folder` for a file named exactly `name`, entries in listing order,
// following links that stay inside `folder`; a folder reached twice (a link cycle) is searched once.
std::optional<std::filesystem::path> find_file_recursive(const std::filesystem::path& folder, std::string_view name);

// Course ids and paths are confined to the course folder (no NUL byte, "..", absolute path or link
// leading out); a path that breaks the rules is answered as a missing file.

// The absolute path of an existing file or folder in the course, else "Asset not found: <path>".
host::Outcome resolve_asset_path(std::string_view course_id, std::string_view relative_path);

// The text of a starter file, found at its path or else by its file name anywhere in the course;
// null when there is none.
host::Outcome read_starter(std::string_view course_id, std::string_view starter_path);

}  // namespace calivorn_self_teaching_lib::commands::course_assets
