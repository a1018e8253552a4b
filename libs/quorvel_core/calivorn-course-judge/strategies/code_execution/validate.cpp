// The code-execution validator on learner answers (guard, preparation, run, checks, feedback), for C,
// Python and the MATLAB language.
#include "common/fs/confine.hpp"
#include "common/fs/regular_file.hpp"
#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"
#include "quorvel_core/calivorn-course-judge/output.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/code_runs.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/expected.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/prepare.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/feedback.hpp"
#include "quorvel_core/calivorn-viz/replay.hpp"

#include <sys/stat.h>

#include <algorithm>

namespace calivorn_course_judge {

namespace fs = std::filesystem;
namespace exec = calivorn_course_execution;
namespace ucv = strategies::code_execution::ucv_check;
using namespace strategies::code_execution;
using namespace code_runs;
using course_model::ExpectedOutput;
using course_model::ValidationStrategy;
using exec::types::RunResult;

namespace {

// ["a", "b"]: the captured variable names, sorted.
std::string variable_names(const exec::types::Variables& variables) {
    // Names are quoted before they are sorted, so the order is that of the quoted texts. Without
    // the sort the log line would follow the container's own order. With no variables the result
    // is "[]".
    std::vector<std::string> names;
    for (const auto& [name, value] : variables) names.push_back(qv::text::debug_quoted(name));
    std::sort(names.begin(), names.end());
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += names[i];
    }
    return out + "]";
}

// The run as the learner is shown it: the script named as their code, lines counted within the answer.
exec::types::RunOutput as_shown(const exec::types::RunOutput& run, const ScriptLines& lines) {
    // Fields are copied one by one, so a field not named here keeps its default in the shown copy.
    // plot_files_omitted is one of these: validate reads it from the run itself, not from this
    // copy.
    exec::types::RunOutput shown;
    shown.diagnostics = run.diagnostics;
    shown.plot_files = run.plot_files;
    shown.duration_ms = run.duration_ms;
    shown.exit_code = run.exit_code;
    shown.output_cut = run.output_cut;
    shown.stdout = lines.learner_text(run.stdout);
    shown.stderr = lines.learner_text(run.stderr);
    for (auto& d : shown.diagnostics) {
        d.message = lines.learner_text(d.message);
        // answer_line may find nothing, and then the diagnostic loses its line instead of keeping
        // a number that counts in the whole script. One that came without a line stays so.
        if (d.line) d.line = lines.answer_line(static_cast<std::size_t>(*d.line));
    }
    return shown;
}

// What the code raised, told in the learner's terms: its line counted within the answer (none outside it),
// the work folder left out of its message.
std::optional<exec::types::RaisedError> raised_as_shown(const RunResult& ran, const ScriptLines& lines) {
    if (!ran.raised) return std::nullopt;
    exec::types::RaisedError shown = *ran.raised;
    shown.message = lines.learner_text(shown.message);
    // The copy still holds the script's line here. It is dropped first and set again only when
    // answer_line finds a place in the answer, so a script line can't reach the learner.
    shown.line.reset();
    if (ran.raised->line)
        if (const auto line = lines.answer_line(static_cast<std::size_t>(*ran.raised->line))) shown.line = *line;
    return shown;
}

// Only the C config has an entry signature; the other languages get an empty view. The view refers
// to the question's config and copies nothing, so the question must outlive it.
std::string_view entry_signature(const CodeQuestion& code) {
    const auto* c = std::get_if<course_model::CValidationConfig>(&code.config->kind);
    return c ? std::string_view(c->entry_signature) : std::string_view();
}

}  // namespace

JudgeOutcome CodeExecutionValidator::validate(const Question& question, std::string_view answer) const {
    const CodeQuestion code = QV_TRY(code_question(question));
    // The scan takes the answer as it was given, before prepare makes a script of it. A blocked
    // answer ends as an error, with no evaluation and no steps, not as a "wrong" result.
    auto report = guard.scan(answer, code.guard_language());
    if (report.is_blocked()) return qv::fail(JudgeError(JudgeError::SecurityBlocked{std::move(report)}));
    PreparedScript prepared = QV_TRY(prepare(*this, question, code, answer));
    // A runner that is absent or fails ends the validation with an error. Code that ran and ended
    // badly is still a result, and is judged below.
    const RunResult ran = QV_TRY(run_prepared(*this, prepared, RunFor::learner));
    const auto& run = ran.output;

    qv::log::info(code.log_target(), "{} {} variables: {}", code.strategy_name(), question.id,
                  variable_names(ran.variables));
    // The exit code of a learner's Python run is logged but does not count against it:
    // start_verdict gives true here, so a run with exit code 1 whose expected outputs all match is
    // still "correct".
    if (code.language == Language::Python && run.exit_code != 0)
        qv::log::warn(kLogTargetPython, "validate_python {} exited with code {} (variables may still be correct)",
                      question.id, run.exit_code);

    // From here the verdict can only fall: each check is joined to it with &&, so a run that
    // starts as false stays wrong whatever its outputs are.
    bool verdict = start_verdict(code, ran, false);
    // The shown copy serves the previews, the feedback and the result. The checks below read the
    // unchanged output in run, so rewriting the text for the learner can't change a verdict.
    const exec::types::RunOutput shown = as_shown(run, prepared.lines);
    const auto raised = raised_as_shown(ran, prepared.lines);
    // Only the Python runner always records the variables when the code ends; a C program or a tool may
    // end before its file is written. The C scaffold tells when it could not write it, the program when it
    // could not read what was there.
    const bool recorded = (code.language != Language::Python && ran.variables_unwritten.empty() &&
                           ran.variables_unread.empty()) ||
                          ran.variables_recorded;
    // A C or MATLAB run with both of these empty counts as recorded even when variables_recorded
    // is false; a Python run needs that flag. The C and Python feedback take this value, the
    // MATLAB feedback does not.
    const strategies::feedback::Unrecorded why{ran.variables_unwritten, ran.variables_unread};
    std::vector<JudgeStep> steps;
    JsonValue execution = {{"exit_code", run.exit_code},
                           {"duration_ms", run.duration_ms},
                           {"stdout_preview", output::truncate_chars(shown.stdout, 500)},
                           {"stderr_preview", output::truncate_chars(shown.stderr, 500)},
                           {"diagnostics_count", run.diagnostics.size()}};
    // The chart files the result carries, read once here; the others are named in the run's step.
    ucv::TakenFiles taken;
    // Read through the folder this process holds, whatever the run left at its path.
    const std::vector<fs::path> files = prepared.work_dir.held(run.plot_files);
    // A C run reports no chart files: its step gets no file names, and taken stays empty, so the
    // result carries none either.
    if (code.language != Language::C) {
        add_produced_file_names(execution, run);
        taken = ucv::take_visualization_files(files, run.plot_files_omitted,
                                              code.language == Language::Matlab);
        auto note = strategies::feedback::untaken_files_note(taken.left_out, taken.left_out_count, taken.unreadable,
                                                             ucv::kMaxTakenFiles, ucv::kMaxTakenBytes);
        if (!note.empty()) execution["description"] = std::move(note);
    }
    // The run's step goes in ahead of the expected outputs. execution is moved from here, so
    // anything to be told in it must be set above.
    steps.push_back({std::string(run_step_id), std::move(execution)});

    // Holds the detail of the last chart check that gave one: with two such charts the second
    // replaces the first, while a check without detail leaves it as it was.
    std::optional<VizComparison> viz;
    // The loop goes on after a failure, so each expected output gets its step. With three outputs
    // of which the second fails, the verdict goes true, false, false, and steps ends with four
    // entries, the run's included.
    for (const ExpectedOutput& expected : code.expected()) {
        bool passed = false;
        JsonValue actual = nullptr;
        if (const auto* var = std::get_if<ExpectedOutput::Variable>(&expected.kind))
            actual = captured_variable(ran, var->name);
        if (const auto* chart = std::get_if<ExpectedOutput::Visualization>(&expected.kind);
            chart && code.language != Language::C) {
            // MATLAB charts are replayed against the whole expected output, Python charts are
            // compared with the scene pattern alone. A chart expected of a C program goes to
            // check_expected_output instead.
            auto checked = code.language == Language::Matlab
                               ? calivorn_viz::replay::replay_visualization(question.id, expected, files)
                               : ucv::check_visualization_output(question.id, files, chart->scene_pattern);
            passed = checked.passed;
            if (checked.detail) viz = std::move(checked.detail);
        } else {
            // This may look into the work folder through its held descriptor, so the folder must
            // not be removed before the loop ends.
            passed = check_expected_output(expected, run.stdout, run.stderr, ran.variables, prepared.work_dir.held());
        }
        verdict = verdict && passed;
        JsonValue out = {{"expected", expected.to_json_value()}, {"passed", passed}, {"actual", actual}};
        if (!passed) {
            std::string seen = strategies::feedback::failed_check_text(expected, actual, code.language,
                                                                       raised ? &*raised : nullptr, recorded);
            // The text looked for may have been in the part that was cut off, so the learner is
            // told of the cut, but only when failed_check_text had nothing to say.
            if (seen.empty() && run.output_cut && std::holds_alternative<ExpectedOutput::ConsoleContains>(expected.kind))
                seen = strategies::feedback::output_cut_note();
            if (!seen.empty()) out["description"] = std::move(seen);
        }
        steps.push_back({expected_step_id(expected), std::move(out)});
    }

    JudgeResult result;
    // The names must be copied before the next statement moves the files out of taken; the other
    // way round the list of names would be empty.
    for (const auto& file : taken.files) result.visualization_file_names.push_back(file.name);
    result.visualization_files = std::move(taken.files);
    // The copies are read through the held folder, which remove_work_dir gives away, so this must
    // come first. They replace the earlier copies kept for the same question id, and a failed copy
    // does not change the result.
    if (code.language == Language::Matlab) keep_inspection_copies(question.id, prepared.work_dir, run.plot_files);
    remove_work_dir(prepared.work_dir);

    JudgeEvaluation evaluation;
    evaluation.score = verdict ? "correct" : "wrong";
    if (!verdict) {
        namespace fb = strategies::feedback;
        const auto hint = fb::first_hint(question);
        fb::FeedbackText text;
        // The feedback is built from the finished steps, which is why they are moved into the
        // evaluation only after this switch.
        switch (code.language) {
            case Language::C:
                text = fb::c_feedback(steps, shown.stderr, hint, entry_signature(code), why);
                break;
            case Language::Python:
                text = fb::python_feedback(steps, run.exit_code, shown.stderr, hint, raised ? &*raised : nullptr,
                                           recorded, why);
                break;
            case Language::Matlab: text = fb::matlab_feedback(steps, shown, code.allow_mlint(), hint); break;
        }
        // Told whichever check failed, and added behind the language's own text, not in place of
        // it.
        if (run.output_cut) text.error_description += fb::output_cut_note();
        evaluation.error_type = std::move(text.error_type);
        evaluation.error_description = std::move(text.error_description);
        evaluation.suggestion = std::move(text.suggestion);
    }
    evaluation.steps = std::move(steps);
    result.evaluation = std::move(evaluation);
    // Diagnostics and output are taken from the shown copy, so their lines and texts agree with
    // those in the steps and the feedback.
    result.diagnostics = JudgeDiagnostic::from_diagnostics(shown.diagnostics);
    result.run_output = JudgeRunOutput::from_run(shown);
    result.viz_comparison = std::move(viz);
    // Set from the same verdict as the score, so the two can't disagree.
    result.is_correct = verdict;
    return result;
}

}  // namespace calivorn_course_judge
