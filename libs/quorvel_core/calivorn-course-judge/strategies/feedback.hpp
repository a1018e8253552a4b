// The Chinese failure texts of code answers: values as the answer's language writes them, advice for
// that language.
#pragma once

#include "quorvel_core/calivorn-course-judge/strategies/value_text.hpp"
#include "quorvel_core/calivorn-course-judge/validator.hpp"
#include "quorvel_core/course_model/expected_output.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_course_judge::strategies::feedback {

struct FeedbackText {
    std::string error_type;
    std::string error_description;
    std::string suggestion;
    std::optional<std::string> next_hint;
    bool operator==(const FeedbackText&) const = default;
};

// The `content` of the question's first hint, if any.
std::optional<std::string> first_hint(const Question& question);

using calivorn_course_execution::types::RaisedError;

// What a failed check saw: "期望 total = 10，实际 total = 7", or "没有得到 total（期望 total = 10）" when
// the variable was not captured (`actual` null), or "变量 total 太大，无法比较" for the too-large mark;
// empty for other kinds of check. After the code raised (`raised`, its line counted within the answer),
// a check the run may not have reached (a variable not captured, any other kind of check, every check
// after a syntax error) says so: "没有运行到：代码在第 2 行抛出异常后停止". When the run's variables could
// not be recorded at all (`variables_recorded` false), a variable not captured is told so, not missing.
std::string failed_check_text(const course_model::ExpectedOutput& expected, const JsonValue& actual,
                              Language language, const RaisedError* raised = nullptr, bool variables_recorded = true);

// "代码第 1 行抛出 ZeroDivisionError: division by zero", "代码第 1 行有语法错误（SyntaxError: invalid syntax）".
std::string raised_text(const RaisedError& raised);

// Told with a wrong answer whose output went past the cap of its stream: what was cut.
std::string output_cut_note();

// Told with any verdict whose run left chart files that were not taken: those past what one run gives
// (at most `max_files` of `max_bytes` in all; `left_out_count` of them, of which the first are named),
// then those that are no regular file or could not be read. Each list names its first ten. Empty when
// every file was taken.
std::string untaken_files_note(const std::vector<std::string>& left_out, std::size_t left_out_count,
                               const std::vector<std::string>& unreadable, std::size_t max_files,
                               std::uintmax_t max_bytes);

// Why a run's variables were not recorded: why the runner could not write them, as it told (`unwritten`),
// or why the program could not read the file it found at their name (`unread`). Both empty when nothing
// was told: the code may have ended the process first.
struct Unrecorded {
    std::string_view unwritten;
    std::string_view unread;
};

// `actual`: the captured variable as JSON, or null. A run whose code removed, moved or replaced the folder
// it started in is told that, as a run-time fault of the code, with no hint of the question's.
FeedbackText feedback_for_expected(const course_model::ExpectedOutput& expected, const JsonValue& actual,
                                   Language language, const std::optional<std::string>& hint,
                                   bool variables_recorded = true, const Unrecorded& why = {});
// The texts take stderr as the learner reads it (its lines counted within the answer). When it names the
// judge's own code and the question has an entry signature, the advice is to define that function. A
// result the scaffold could not write, or the program not read (`why`), is told with the check it fails.
FeedbackText c_feedback(const std::vector<JudgeStep>& steps, std::string_view stderr_text,
                        const std::optional<std::string>& hint, std::string_view entry_signature = {},
                        const Unrecorded& why = {});
// Code that raised is told by what it raised, before any check.
FeedbackText python_feedback(const std::vector<JudgeStep>& steps, std::int32_t exit_code, std::string_view stderr_text,
                             const std::optional<std::string>& hint, const RaisedError* raised = nullptr,
                             bool variables_recorded = true, const Unrecorded& why = {});
// MATLAB language: a failed run, then (when the diagnostics do not count) the first failed check, else
// the analyser's diagnostics.
FeedbackText matlab_feedback(const std::vector<JudgeStep>& steps, const calivorn_course_execution::types::RunOutput& run,
                             bool allow_mlint_warnings, const std::optional<std::string>& hint);
JudgeEvaluation transpile_feedback(bool passed, std::vector<JudgeStep> steps, std::optional<std::string> error_kind);

}  // namespace calivorn_course_judge::strategies::feedback
