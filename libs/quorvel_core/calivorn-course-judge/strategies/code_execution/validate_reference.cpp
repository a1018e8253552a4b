// The code-execution validator on a question's reference solution, and the steps both of its runs share.
#include "common/logging/log.hpp"
#include "quorvel_core/calivorn-course-judge/output.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/code_runs.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/expected.hpp"
#include "quorvel_core/calivorn-viz/replay.hpp"

namespace calivorn_course_judge {

namespace fs = std::filesystem;
namespace exec = calivorn_course_execution;
namespace ucv = strategies::code_execution::ucv_check;
using namespace strategies::code_execution;
using namespace code_runs;
using course_model::ExpectedOutput;
using course_model::ValidationStrategy;
using exec::types::RunResult;
using ucv_check::file_name_text;

namespace code_runs {

// The result points at the config inside the question and does not copy it, so the question must
// live as long as the CodeQuestion is used.
JudgeResultOf<CodeQuestion> code_question(const Question& question) {
    const auto* code = std::get_if<ValidationStrategy::CodeExecution>(&question.validation.kind);
    if (!code)
        return qv::fail(
            JudgeError(JudgeError::ValidationFailed{"CodeExecutionValidator called with non-CodeExecution strategy"}));
    const auto& config = code->code_validation;
    // What is neither a Python nor a C config counts as MATLAB. A further config type must be
    // added here, or its questions would be judged by the MATLAB rules.
    const Language language = std::holds_alternative<course_model::PythonValidationConfig>(config.kind) ? Language::Python
                              : std::holds_alternative<course_model::CValidationConfig>(config.kind)
                                  ? Language::C
                                  : Language::Matlab;
    return CodeQuestion{language, &config};
}

// No answer at all asks for the reference run, as validate_reference does with nullopt. An empty
// answer is still an answer and is prepared as the learner's.
JudgeResultOf<PreparedScript> prepare(const CodeExecutionValidator& v, const Question& question,
                                      const CodeQuestion& code, std::optional<std::string_view> answer) {
    // The choice is made on the config's own type and not on code.language, so each prepare
    // function receives its config already typed.
    return std::visit(
        [&](const auto& config) -> JudgeResultOf<PreparedScript> {
            using C = std::decay_t<decltype(config)>;
            if constexpr (std::is_same_v<C, course_model::CValidationConfig>)
                return prepare_c_script(v, question, config, answer);
            else if constexpr (std::is_same_v<C, course_model::PythonValidationConfig>)
                return prepare_python_script(v, question, config, answer);
            else
                return prepare_matlab_script(v, question, config, answer);
        },
        code.config->kind);
}

JudgeResultOf<RunResult> run_prepared(const CodeExecutionValidator& v, const PreparedScript& prepared, RunFor who) {
    if (!v.runner) return qv::fail(JudgeError(JudgeError::CodeExecution{"no runner for this language"}));
    // The runner works with the folder's path by name, while the callers read the results through
    // the held descriptor, which still leads to the same folder if the run renames it.
    auto run = v.runner->run_with_variables(prepared.script, prepared.work_dir.path());
    // The caller decides the wording: a learner gets the error's learner_text, a reference run its
    // to_string.
    if (!run)
        return qv::fail(JudgeError(JudgeError::CodeExecution{who == RunFor::learner ? run.error().learner_text()
                                                                                   : run.error().to_string()}));
    return std::move(run).value();
}

// Judges the run by itself, before any expected output is looked at. The reference flag matters
// for Python only.
bool start_verdict(const CodeQuestion& code, const RunResult& ran, bool reference) {
    const auto& run = ran.output;
    switch (code.language) {
        // For C, any text on stderr fails the run. An exit code of 3 with empty stderr passes,
        // while -1 passes only when the variables were recorded.
        case Language::C: return run.stderr.empty() && (run.exit_code != -1 || ran.variables_recorded);
        // A learner's run starts as true whatever its exit code; a reference run must end with 0.
        case Language::Python: return !reference || run.exit_code == 0;
        // With exit code 0 and two diagnostics the run passes only if the question allows mlint
        // messages; a nonzero exit code fails in either case.
        case Language::Matlab: return run.exit_code == 0 && (run.diagnostics.empty() || code.allow_mlint());
    }
    return false;
}

// A file whose name can't be given as text is left out of the list but still counted. With three
// files, one of them such, and two omitted, the list has two names and the count is 3 + 2 = 5. The
// count is written only when files were omitted.
void add_produced_file_names(JsonValue& execution, const exec::types::RunOutput& run) {
    JsonValue names = JsonValue::array();
    for (const auto& f : run.plot_files)
        if (auto name = file_name_text(f)) names.push_back(std::move(*name));
    execution["visualization_files"] = std::move(names);
    if (run.plot_files_omitted) execution["visualization_file_count"] = run.plot_files.size() + run.plot_files_omitted;
}

}  // namespace code_runs

// Takes the same path as validate, but keeps the run's texts as they are and gives fixed messages
// in place of feedback built from the steps.
JudgeOutcome CodeExecutionValidator::validate_reference(const Question& question) const {
    const CodeQuestion code = QV_TRY(code_question(question));
    PreparedScript prepared = QV_TRY(prepare(*this, question, code, std::nullopt));
    const RunResult ran = QV_TRY(run_prepared(*this, prepared, RunFor::reference));
    const auto& run = ran.output;

    // Here a nonzero Python exit code makes the verdict wrong even if each expected output
    // matches, unlike in a learner's run.
    bool verdict = start_verdict(code, ran, true);
    const bool python = code.language == Language::Python;
    // Both ways take a limit of 500; only the function that shortens the text differs between
    // Python and the other languages.
    const auto preview = [&](std::string_view text) {
        return python ? output::first_chars(text, 500) : output::truncate_chars(text, 500);
    };
    JsonValue execution = {{"exit_code", run.exit_code},
                           {"duration_ms", run.duration_ms},
                           {"stdout_preview", preview(run.stdout)},
                           {"stderr_preview", preview(run.stderr)}};
    // Given for MATLAB alone, the one language where start_verdict looks at the diagnostics.
    if (code.language == Language::Matlab) execution["diagnostics_count"] = run.diagnostics.size();
    if (python) add_produced_file_names(execution, run);
    std::vector<JudgeStep> steps;
    steps.push_back({std::string(run_step_id), std::move(execution)});
    // These paths lead through the held folder, so they are for use before remove_work_dir gives
    // it away.
    const std::vector<fs::path> files = prepared.work_dir.held(run.plot_files);

    for (const ExpectedOutput& expected : code.expected()) {
        bool passed = false;
        // Stays an empty object unless a Python chart is checked; a C step does not carry it at
        // all.
        JsonValue details = JsonValue::object();
        if (const auto* chart = std::get_if<ExpectedOutput::Visualization>(&expected.kind);
            chart && code.language != Language::C) {
            // A Python chart tells field by field what was expected and found, so a mismatch can
            // be traced in the step. For MATLAB only the outcome of the replay is kept.
            if (python) {
                const auto checked = ucv::check_ucv_scene(files, chart->scene_pattern);
                passed = checked.passed;
                JsonValue checks = JsonValue::array();
                for (const auto& c : checked.checks)
                    checks.push_back(
                        {{"field", c.name}, {"passed", c.passed}, {"expected", c.expected}, {"actual", c.actual}});
                details["checks"] = std::move(checks);
            } else {
                passed = calivorn_viz::replay::replay_visualization(question.id, expected, files).passed;
            }
        } else {
            passed = check_expected_output(expected, run.stdout, run.stderr, ran.variables, prepared.work_dir.held());
        }
        // A failure does not end the loop, so the steps show each output that did not match, not
        // just the first.
        verdict = verdict && passed;
        JsonValue out = {{"expected", expected.to_json_value()}, {"passed", passed}};
        if (code.language != Language::C) out["details"] = std::move(details);
        steps.push_back({expected_step_id(expected), std::move(out)});
    }
    // The folder goes only after the last check has read from it; what follows uses values already
    // in memory.
    remove_work_dir(prepared.work_dir);

    JudgeEvaluation evaluation;
    evaluation.score = verdict ? "correct" : "wrong";
    evaluation.steps = std::move(steps);
    if (verdict) {
        evaluation.suggestion = "Reference execution produced all expected outputs.";
    } else {
        // The same text is given when the run itself failed start_verdict and all outputs matched;
        // the exit code and stderr preview in the first step then help to tell the cases apart.
        evaluation.error_type = "wrong_answer";
        evaluation.error_description = "one or more expected outputs did not match";
        evaluation.suggestion = "Check console output and generated files against expected outputs.";
    }
    JudgeResult result;
    result.evaluation = std::move(evaluation);
    // These keep the line numbers of the whole script, as no ScriptLines translation is applied to
    // a reference run.
    result.diagnostics = JudgeDiagnostic::from_diagnostics(run.diagnostics);
    result.is_correct = verdict;
    return result;
}

}  // namespace calivorn_course_judge
