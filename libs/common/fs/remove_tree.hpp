// Removal of a folder that outside code filled (a judged run's work folder), whatever it left there.
#pragma once

#include "common/fs/regular_file.hpp"
#include "common/result/result.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace qv::fs {

// Removes `path` and everything below it. A link is removed, never followed. A folder its owner may not
// list, enter or change is given back those rights first. Any depth is removed with a bounded number of
// descriptors and without ever building a path longer than one name. The walk never leaves the tree it
// was given: a level it reaches again through ".." must be the one it came down through, else it stops
// with ESTALE, whatever was renamed meanwhile. Removing what is not there succeeds. On failure what could
// not be removed stays, with the first error.
Status<std::error_code> remove_tree(const std::filesystem::path& path);

// Removes the entry `name` of the folder open at `parent`, and everything below it, as remove_tree does.
// With `expected`, the entry must be a folder of that identity when it is opened; anything else there is
// left untouched and the result is an error (ESTALE). Removing what is not there succeeds. `name` must be
// one plain name (EINVAL otherwise).
Status<std::error_code> remove_tree_at(int parent, std::string_view name, const FileIdentity* expected = nullptr);

}  // namespace qv::fs
