// Removal of a folder that outside code filled (a judged run's work folder), whatever it left there.
#pragma once

#include "common/result/result.hpp"

#include <filesystem>
#include <system_error>

namespace qv::fs {

// Removes `path` and everything below it. A link is removed, never followed. A folder its owner may not
// list, enter or change is given back those rights first. Any depth is removed with a bounded number of
// descriptors and without ever building a path longer than one name. Removing what is not there succeeds.
// On failure what could not be removed stays, with the first error.
Status<std::error_code> remove_tree(const std::filesystem::path& path);

}  // namespace qv::fs
