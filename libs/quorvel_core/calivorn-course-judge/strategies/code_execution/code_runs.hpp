// A code question's language configuration and the steps both validator runs share: preparing the
// script, running it and the start of the verdict. Private to the code-execution validator.
#pragma once

#include "quorvel_core/calivorn-course-judge/strategies/code_execution/prepare.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/value_text.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace calivorn_course_judge::code_runs {

using course_model::ExpectedOutput;
using strategies::code_execution::JudgeResultOf;
using strategies::code_execution::PreparedScript;
using GuardLanguage = calivorn_course_execution::code_guard::GuardLanguage;
using strategies::code_execution::kLogTargetC;
using strategies::code_execution::kLogTargetMatlab;
using strategies::code_execution::kLogTargetPython;

using Language = strategies::Language;

// The question's language configuration, seen through what every language has.
struct CodeQuestion {
    Language language;
    const course_model::CodeValidationConfig* config;
    const std::vector<ExpectedOutput>& expected() const { return config->expected_outputs(); }
    bool allow_mlint() const {
        const auto* m = std::get_if<course_model::MatlabValidationConfig>(&config->kind);
        return m && m->allow_mlint_warnings;
    }
    GuardLanguage guard_language() const {
        switch (language) {
            case Language::Matlab: return GuardLanguage::Matlab;
            case Language::Python: return GuardLanguage::Python;
            case Language::C: return GuardLanguage::C;
        }
        return GuardLanguage::Matlab;
    }
    std::string_view log_target() const {
        switch (language) {
            case Language::Matlab: return kLogTargetMatlab;
            case Language::Python: return kLogTargetPython;
            case Language::C: return kLogTargetC;
        }
        return kLogTargetMatlab;
    }
    std::string_view strategy_name() const {
        switch (language) {
            case Language::Matlab: return "validate_matlab";
            case Language::Python: return "validate_python";
            case Language::C: return "validate_c";
        }
        return "validate_matlab";
    }
};

JudgeResultOf<CodeQuestion> code_question(const Question& question);
JudgeResultOf<PreparedScript> prepare(const CodeExecutionValidator& v, const Question& question,
                                      const CodeQuestion& code, std::optional<std::string_view> answer);
// Whose run it is: a learner's failed run is told in the learner's words (what failed, where to fix it),
// a reference run's in the tool's.
enum class RunFor { learner, reference };
JudgeResultOf<calivorn_course_execution::types::RunResult> run_prepared(const CodeExecutionValidator& v,
                                                                        const PreparedScript& prepared, RunFor who);
// The start of the verdict. A C program ended by a signal (exit code -1) before its result was written did
// not run through, even without a line on stderr; once the scaffold wrote it (the tool or an exit handler
// may end the process afterwards), the checks judge it.
bool start_verdict(const CodeQuestion& code, const calivorn_course_execution::types::RunResult& ran, bool reference);
// The execution step's "visualization_files": the names of the plot files the run lists, and, when it
// left more, "visualization_file_count" with the number of all.
void add_produced_file_names(JsonValue& execution, const calivorn_course_execution::types::RunOutput& run);

}  // namespace calivorn_course_judge::code_runs
