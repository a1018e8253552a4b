// The single checks of a code run against one expected output, and the step id of an expected output.
#pragma once

#include "quorvel_core/calivorn-course-execution/types.hpp"
#include "quorvel_core/calivorn-course-judge/validator.hpp"
#include "quorvel_core/course_model/expected_output.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace calivorn_course_judge::strategies::code_execution {

using calivorn_course_execution::types::Variables;

// The captured variable of that exact name matches the expected value (the default tolerance when none).
bool check_variable(const Variables& variables, std::string_view name, const JsonValue& expected,
                    std::optional<double> tolerance);
// A non-empty regular file of that name inside the work folder; a name that is absolute or leads out
// of the folder (also through a link) counts as missing.
bool plot_file_present(const std::filesystem::path& work_dir, std::string_view filename);
// The substring occurs in stdout, or else in stderr (case-sensitive).
bool console_contains(std::string_view stdout_text, std::string_view stderr_text, std::string_view substring);
// One expected output by its kind; a visualization always fails here.
bool check_expected_output(const course_model::ExpectedOutput& expected, std::string_view stdout_text,
                           std::string_view stderr_text, const Variables& variables,
                           const std::filesystem::path& work_dir);

// The variable a check saw, as the step's "actual": the captured value as JSON (the too-large mark for
// one too large to keep), the unread mark when it is missing from a variables file that was cut, else null.
JsonValue captured_variable(const calivorn_course_execution::types::RunResult& ran, std::string_view name);

// "expected:" and the entry's debug rendering, whatever the answer's language; the front end labels it
// for the learner.
std::string expected_step_id(const course_model::ExpectedOutput& expected);

// A regular file of the work folder by its plain name, never read through a link; none when it is
// missing, not regular, a link, unreadable or larger than `limit` bytes.
std::optional<std::string> read_work_file(const std::filesystem::path& work_dir, std::string_view name,
                                          std::size_t limit);

}  // namespace calivorn_course_judge::strategies::code_execution
