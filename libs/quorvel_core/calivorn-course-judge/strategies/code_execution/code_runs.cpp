// The steps both code-execution validator runs share.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/code_runs.hpp"

namespace calivorn_course_judge {

namespace fs = std::filesystem;
namespace exec = calivorn_course_execution;
using namespace strategies::code_execution;
using course_model::ValidationStrategy;
using exec::types::RunResult;
using ucv_check::file_name_text;

namespace code_runs {

// The returned CodeQuestion holds a pointer into `question`, not a copy of its configuration, so
// `question` must outlive it. A question of another strategy ends in ValidationFailed before
// anything is prepared or run.
JudgeResultOf<CodeQuestion> code_question(const Question& question) {
    const auto* code = std::get_if<ValidationStrategy::CodeExecution>(&question.validation.kind);
    if (!code)
        return qv::fail(
            JudgeError(JudgeError::ValidationFailed{"CodeExecutionValidator called with non-CodeExecution strategy"}));
    const auto& config = code->code_validation;
    // Matlab is what remains after the Python and C tests, so a further alternative in `kind`
    // would be labelled Matlab here without a compile error.
    const Language language = std::holds_alternative<course_model::PythonValidationConfig>(config.kind) ? Language::Python
                              : std::holds_alternative<course_model::CValidationConfig>(config.kind)
                                  ? Language::C
                                  : Language::Matlab;
    return CodeQuestion{language, &config};
}

// The type held in `kind` picks the prepare function, not `code.language`; the two agree as long
// as `code` came from code_question. The lambda spells out its return type because std::visit
// needs the same one from all alternatives.
JudgeResultOf<PreparedScript> prepare(const CodeExecutionValidator& v, const Question& question,
                                      const CodeQuestion& code, std::optional<std::string_view> answer) {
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

// A missing runner and a failed call both become CodeExecution errors, which leave the caller
// without a RunResult to judge. The exit code and stderr of a result are not looked at here;
// start_verdict weighs them.
JudgeResultOf<RunResult> run_prepared(const CodeExecutionValidator& v, const PreparedScript& prepared) {
    if (!v.runner) return qv::fail(JudgeError(JudgeError::CodeExecution{"no runner for this language"}));
    auto run = v.runner->run_with_variables(prepared.script, prepared.work_dir);
    if (!run) return qv::fail(JudgeError(JudgeError::CodeExecution{run.error().to_string()}));
    return std::move(run).value();
}

// What counts as a good start differs by language. A C run with exit code 3 and empty stderr
// passes, while one line on stderr fails it. A learner's Python run passes whatever its exit code,
// leaving the verdict to the later checks; a reference run must exit with 0.
bool start_verdict(const CodeQuestion& code, const exec::types::RunOutput& run, bool reference) {
    switch (code.language) {
        case Language::C: return run.stderr.empty() && run.exit_code != -1;
        case Language::Python: return !reference || run.exit_code == 0;
        case Language::Matlab: return run.exit_code == 0 && (run.diagnostics.empty() || code.allow_mlint());
    }
    // Reached just when `language` holds a value outside the enumeration; such a run starts as
    // failed.
    return false;
}

// A file for which file_name_text gives nothing is left out, so the array can be shorter than
// `files`. No files give an empty array, not null.
JsonValue produced_file_names(const std::vector<fs::path>& files) {
    JsonValue names = JsonValue::array();
    for (const auto& f : files)
        if (auto name = file_name_text(f)) names.push_back(std::move(*name));
    return names;
}

}  // namespace code_runs

}  // namespace calivorn_course_judge
