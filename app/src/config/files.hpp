// Whole-file reads with system error codes, and moving damaged or displaced data aside.
// Settings and record files are written with qv::fs::replace_file.
#pragma once

#include "common/result/result.hpp"

#include <filesystem>
#include <string>
#include <system_error>

namespace calivorn_self_teaching_lib::config {

// The error of a read whose bytes are not valid UTF-8.
std::error_code invalid_utf8_error();
// The error of a read of something other than a regular file or a folder (a FIFO, a device).
std::error_code not_regular_file_error();

// The whole content of a regular file. Anything else fails without blocking: a folder with
// EISDIR, a FIFO or a device with not_regular_file_error.
qv::Result<std::string, std::error_code> read_file(const std::filesystem::path& path);
// The whole content of a regular file that must be UTF-8 text.
qv::Result<std::string, std::error_code> read_text_file(const std::filesystem::path& path);

// Restricts an existing file to its owner.
std::error_code make_private(const std::filesystem::path& path);

// Renames `from` (a file or a folder) to the first of `base`, `base`.1, `base`.2, ... that is
// free, never replacing anything; returns the name it took.
qv::Result<std::filesystem::path, std::error_code> move_aside(const std::filesystem::path& from,
                                                              const std::filesystem::path& base);

}  // namespace calivorn_self_teaching_lib::config
