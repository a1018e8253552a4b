// Durable whole-file replacement for settings and record files.
#pragma once

#include "common/result/result.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace qv::fs {

// Replaces or creates the file at `path` with `bytes`, readable and writable by its owner only.
// The bytes go to a temporary file in the same folder, which is synced and then renamed over
// `path`; the folder is synced last. A reader sees the old content or the new, never a part, and
// after success the new content survives a crash. On failure the temporary file is removed and
// the old file is left as it was.
Status<std::error_code> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qv::fs
