// Where the external tools are looked for: an override variable, PATH, then the tool folder.
#pragma once

#include "quorvel_core/calivorn-course-execution/cli/subprocess.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace calivorn_course_execution::python_env {

// The first tool file named `name` (or name.exe, .cmd, .bat) in the folders of PATH: a regular file,
// or a link to an executable one (see qv::platform::is_program_on_path).
std::optional<std::filesystem::path> find_program_on_path(std::string_view name);

// The override variable's file, PATH (bare name, then name.exe), the tool folder's file; else empty.
std::filesystem::path find_tool(const char* override_variable, std::string_view bare_name);

std::filesystem::path find_uv();

// Whether a command shell would resolve the executable (a name with folder parts is taken as a path).
bool find_executable_on_path(const std::filesystem::path& executable);

// The MATLAB-executable configuration: MATLAB_EXE (or "matlab") with "-batch" before the script.
cli::subprocess::SubprocessConfig detect_matlab_backend();

}  // namespace calivorn_course_execution::python_env
