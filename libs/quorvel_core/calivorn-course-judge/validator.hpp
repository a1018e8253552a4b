// The judge's records, the validator interface and the code-execution validator's state.
#pragma once

#include "common/result/result.hpp"
#include "quorvel_core/calivorn-course-execution/code_guard.hpp"
#include "quorvel_core/calivorn-course-execution/code_runner.hpp"
#include "quorvel_core/calivorn-course-manager/repository/attempt.hpp"
#include "quorvel_core/calivorn-viz/ucv_check_records.hpp"
#include "quorvel_core/course_model/question.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace calivorn_course_judge {

using JsonValue = nlohmann::json;
using course_model::Question;
using strategies::code_execution::ucv_check::VisualizationFile;
using strategies::code_execution::ucv_check::VizComparison;

enum class StrategyKind : std::uint8_t { Exact = 0, ExactCode = 1, CodeExecution = 2, LuaJit = 3, Rubric = 4 };

// "Exact", "ExactCode", "CodeExecution", "LuaJit" or "Rubric".
std::string_view kind_name(StrategyKind kind);
StrategyKind strategy_kind(const course_model::ValidationStrategy& strategy);

// The ids of the judge's own steps. Stored attempts, the automation server and the front end read them
// (the front end labels each step for the learner), so they never change with the question's language.
inline constexpr std::string_view run_step_id = "execution";
inline constexpr std::string_view ai_analysis_step_id = "ai_error_analysis";
inline constexpr std::string_view rubric_overall_step_id = "rubric_overall";
inline constexpr std::string_view rubric_unreadable_step_id = "llm_parse";

struct JudgeStep {
    std::string id;
    JsonValue output;
    bool operator==(const JudgeStep&) const = default;
};

struct JudgeDiagnostic {
    std::optional<std::uint64_t> line;
    std::optional<std::uint64_t> column;
    std::string severity;  // "Error", "Warning" or "Info"
    std::string message;

    static std::vector<JudgeDiagnostic> from_diagnostics(
        const std::vector<calivorn_course_execution::types::Diagnostic>& diagnostics);
    bool operator==(const JudgeDiagnostic&) const = default;
};

struct JudgeRunOutput {
    std::string stdout;
    std::string stderr;
    std::uint64_t duration_ms = 0;
    std::int32_t exit_code = 0;
    bool truncated = false;  // stdout or stderr was shortened

    static JudgeRunOutput from_run(const calivorn_course_execution::types::RunOutput& run);
    bool operator==(const JudgeRunOutput&) const = default;
};

struct JudgeEvaluation {
    std::string score;  // "correct", "wrong" or a rubric level name
    std::vector<JudgeStep> steps;
    std::optional<std::string> error_type;
    std::optional<std::string> error_description;
    std::optional<std::string> suggestion;
    std::optional<std::string> next_hint;
    bool operator==(const JudgeEvaluation&) const = default;
};

struct JudgeResult {
    std::vector<std::string> visualization_file_names;
    std::vector<VisualizationFile> visualization_files;
    std::vector<JudgeDiagnostic> diagnostics;
    std::optional<JudgeEvaluation> evaluation;
    std::optional<calivorn_course_manager::repository::Attempt> attempt;  // filled by the service only
    std::optional<VizComparison> viz_comparison;
    std::optional<JudgeRunOutput> run_output;
    bool is_correct = false;

    // Out of line: compiled once rather than in every unit that moves a result.
    JudgeResult();
    JudgeResult(const JudgeResult&);
    JudgeResult(JudgeResult&&) noexcept;
    JudgeResult& operator=(const JudgeResult&);
    JudgeResult& operator=(JudgeResult&&) noexcept;
    ~JudgeResult();
};

// Why a validation produced no result.
class JudgeError {
public:
    struct NoValidator { StrategyKind kind; };
    struct ValidationFailed { std::string text; };
    struct AssetNotFound { std::string text; };
    struct CodeExecution { std::string text; };
    struct Io { std::error_code code; std::string message; };
    struct FeatureNotEnabled { std::string text; };
    struct SecurityBlocked { calivorn_course_execution::code_guard::GuardReport report; };

    using Variant = std::variant<NoValidator, ValidationFailed, AssetNotFound, CodeExecution, Io,
                                 FeatureNotEnabled, SecurityBlocked>;

    JudgeError() = default;
    template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
    JudgeError(V&& v) : value(std::forward<V>(v)) {}

    template <class V>
    const V* get_if() const {
        return std::get_if<V>(&value);
    }
    std::string to_string() const;

    Variant value;
};

using JudgeOutcome = qv::Result<JudgeResult, JudgeError>;

// One judging strategy. Implementations hold no mutable state and may judge on several threads at once.
class Validator {
public:
    virtual ~Validator() = default;
    virtual JudgeOutcome validate(const Question& question, std::string_view answer) const = 0;
    // Judges the question's reference solution; by default the empty answer.
    virtual JudgeOutcome validate_reference(const Question& question) const { return validate(question, ""); }
};

// The code-execution validator: the course folder, its data root, the built-in guard and the runner of
// one language (shared). Screens, prepares and runs the learner's code and checks what the run produced.
class CodeExecutionValidator final : public Validator {
public:
    std::filesystem::path course_dir;
    std::filesystem::path data_root;
    calivorn_course_execution::code_guard::CodeGuard guard;
    std::shared_ptr<calivorn_course_execution::code_runner::Runner> runner;

    static CodeExecutionValidator make(std::shared_ptr<calivorn_course_execution::code_runner::Runner> runner,
                                       std::filesystem::path course_dir, std::filesystem::path data_root);

    JudgeOutcome validate(const Question& question, std::string_view answer) const override;
    JudgeOutcome validate_reference(const Question& question) const override;
};

}  // namespace calivorn_course_judge
