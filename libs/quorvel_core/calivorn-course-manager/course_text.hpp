// Reading a course folder's text files, shared by the folder checks. Private to the course manager.
#pragma once

#include "quorvel_core/calivorn-course-manager/error.hpp"

#include <filesystem>
#include <string>

namespace calivorn_course_manager::detail {

// The file's whole content; a file that cannot be opened is IoError "No such file or directory (os error 2)".
CmResult<std::string> read_course_text(const std::filesystem::path& path);

}  // namespace calivorn_course_manager::detail
