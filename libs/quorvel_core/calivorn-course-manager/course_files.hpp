// Checks over an unpacked course folder, run after its manifest is read and before it is stored:
// question files overlaying manifest questions, and the code guard over the course's code files.
#pragma once

#include "quorvel_core/calivorn-course-manager/error.hpp"
#include "quorvel_core/course_model/course.hpp"

#include <filesystem>
#include <vector>

namespace calivorn_course_manager {

// Overlays modules/<module id>/<stage id>/questions/<question id>.json onto the manifest question of
// that key, member by member. A missing "modules" folder merges nothing.
CmStatus merge_question_files(const std::filesystem::path& course_dir, std::vector<course_model::Module>& modules);

// Scans the reference, starter and data set-up files of every code-execution question with the code
// guard; the first file with a blocking hit gives SecurityBlocked. Missing, unreadable or escaping
// files are skipped.
CmStatus scan_course_code_files(const std::vector<course_model::Module>& modules,
                                const std::filesystem::path& course_dir);

}  // namespace calivorn_course_manager
