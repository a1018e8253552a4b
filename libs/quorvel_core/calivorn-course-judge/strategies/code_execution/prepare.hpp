// Script preparation of code answers and reference solutions: the course file found, merged with the
// answer by the language's rule, the data placeholder and setup script applied, written into a fresh
// private work folder.
#pragma once

#include "quorvel_core/calivorn-course-judge/strategies/code_execution/script_lines.hpp"
#include "quorvel_core/calivorn-course-judge/validator.hpp"
#include "quorvel_core/course_model/code_validation.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace calivorn_course_judge::strategies::code_execution {

inline constexpr std::string_view kLogTargetC = "calivorn_course_judge::strategies::code_execution::c";
inline constexpr std::string_view kLogTargetPython = "calivorn_course_judge::strategies::code_execution::python";
inline constexpr std::string_view kLogTargetMatlab = "calivorn_course_judge::strategies::code_execution::matlab";

struct PreparedScript {
    std::filesystem::path work_dir;
    std::filesystem::path script;
    std::string text;
    // Where the learner's answer lies in the script (none for reference runs).
    ScriptLines lines;
};

template <class T>
using JudgeResultOf = qv::Result<T, JudgeError>;

// An I/O failure with the system's text for `err`, after `context` when there is one.
JudgeError io_error(int err, std::string_view context = {});

// The folder that holds every judge work folder: "calivorn-judge-<uid>" in the system temporary folder,
// created with mode 0700. An existing one must be a real folder (not a link) owned by this user; its
// mode is set back to 0700.
JudgeResultOf<std::filesystem::path> judge_work_root();

// The question id fit for one file-name component: path separators and NUL become "_".
std::string file_name_safe(std::string_view id);

// A new work folder "<prefix>-<id>-<pid>-<nanoseconds>" in the judge root, created exclusively (0700).
JudgeResultOf<std::filesystem::path> create_work_dir(std::string_view prefix, std::string_view question_id);

// A course file (starter, reference, data setup) by its configured relative path: the first entry of
// that name found in the course folder, else the folder joined with the path. None when the path is
// absolute, leaves the folder, or leads outside it through a link; the path shown in errors then is
// the folder joined with the text.
struct CourseFile {
    std::filesystem::path path;
    bool usable = false;
};
CourseFile resolve_course_file(const std::filesystem::path& course_dir, std::string_view relative);

// The learner script's file name: the starter path's text after its last "/", else after its last "\".
std::string starter_file_name(std::string_view starter_code_path);

// The C starter's comments, preprocessor and blank lines, then the answer when it is not blank.
std::string merge_c_starter(std::string_view starter, std::string_view answer);
// The answer when it is not blank, else the starter without trailing white space.
std::string compose_python_script(std::string_view starter, std::string_view answer);
// The starter's comment lines, its code lines (open assignments dropped when the last one is one), then
// the answer when it is not blank.
std::string merge_matlab_starter(std::string_view starter, std::string_view answer);

// A failure when the scaffold cannot call the signature: it takes parameters.
qv::Status<JudgeError> check_scaffold_signature(std::string_view entry_signature);

// The six preparations; with an answer a learner run, without one a reference run. Reference scripts
// are screened by `guard` (blocking violations fail with SecurityBlocked before they run).
JudgeResultOf<PreparedScript> prepare_c_script(const CodeExecutionValidator& validator, const Question& question,
                                               const course_model::CValidationConfig& config,
                                               std::optional<std::string_view> answer);
JudgeResultOf<PreparedScript> prepare_python_script(const CodeExecutionValidator& validator,
                                                    const Question& question,
                                                    const course_model::PythonValidationConfig& config,
                                                    std::optional<std::string_view> answer);
JudgeResultOf<PreparedScript> prepare_matlab_script(const CodeExecutionValidator& validator,
                                                    const Question& question,
                                                    const course_model::MatlabValidationConfig& config,
                                                    std::optional<std::string_view> answer);

// Writes a script file into a work folder: a new regular file, never through a link.
qv::Status<JudgeError> write_script(const std::filesystem::path& path, std::string_view text);

// Removes a folder and everything in it as `qv::fs::remove_tree` does; errors are ignored. The
// folder is gone from its place on return; what it held may be removed after.
void remove_work_dir(const std::filesystem::path& dir);

}  // namespace calivorn_course_judge::strategies::code_execution
