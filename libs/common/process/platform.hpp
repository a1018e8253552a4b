// Platform forms the tool lookups and environment layouts depend on, behind one small helper.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

// ':' between PATH entries here (';' on Windows).
char path_list_separator();
std::vector<std::string> split_path_list(const std::string& value);
// A regular file (not a folder, not a link) that this user may execute.
bool is_executable_file(const std::filesystem::path& path);
// A regular file (metadata readable, not a folder, not a link).
bool is_regular_file(const std::filesystem::path& path);
// A tool file found in a PATH folder: a regular file, or here also a symbolic link that resolves to a
// regular file this user may execute, as package managers install tools (/usr/bin/python3). On Windows
// a link or junction stays refused.
bool is_program_on_path(const std::filesystem::path& path);
// The interpreter inside a virtual environment: bin/python (Scripts/python.exe on Windows).
std::filesystem::path venv_python(const std::filesystem::path& venv_dir);
// An executable's file name: the bare name here ("name.exe" on Windows).
std::string executable_name(std::string_view base);
// The platform key of the tool download manifests: "linux-x86_64" ("windows-x86_64" on Windows).
std::string_view tool_platform_key();
// The platform tag of the uv wheel for this platform ("win_amd64" on Windows).
std::string_view uv_wheel_tag();

}  // namespace qv::platform
