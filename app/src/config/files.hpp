// Whole-file reads and writes with system error codes.
#pragma once

#include "common/result/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace calivorn_self_teaching_lib::config {

// The error of a read whose bytes are not valid UTF-8.
std::error_code invalid_utf8_error();

// The whole content of a file.
qv::Result<std::string, std::error_code> read_file(const std::filesystem::path& path);
// The whole content of a file that must be UTF-8 text.
qv::Result<std::string, std::error_code> read_text_file(const std::filesystem::path& path);

// Replaces or creates the file with `bytes` (default permissions).
std::error_code write_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces or creates the file with `bytes`, readable and writable by its owner only from the
// moment it exists: the bytes go to a temporary file in the same folder, which then takes the
// file's place, so a reader sees the old content or the new one, never a part.
std::error_code write_private_file(const std::filesystem::path& path, std::string_view bytes);

// Restricts an existing file to its owner.
std::error_code make_private(const std::filesystem::path& path);

}  // namespace calivorn_self_teaching_lib::config
