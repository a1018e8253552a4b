/*
 * Builds and converts the judge's records: strategy kinds to names, execution diagnostics and run
 * output to the judge's own structs, and errors to one line of text. It also assembles the
 * code-execution validator from its runner and folders. The conversions copy what they keep, so
 * their results do not depend on the execution records they came from.
 */
#include "quorvel_core/calivorn-course-judge/validator.hpp"

#include "quorvel_core/calivorn-course-judge/output.hpp"

#include <fmt/format.h>

namespace calivorn_course_judge {

std::string_view kind_name(StrategyKind kind) {
    switch (kind) {
        case StrategyKind::Exact: return "Exact";
        case StrategyKind::ExactCode: return "ExactCode";
        case StrategyKind::CodeExecution: return "CodeExecution";
        case StrategyKind::LuaJit: return "LuaJit";
        case StrategyKind::Rubric: return "Rubric";
    }
    // Reached only by a value outside the enumerators, which the cast in strategy_kind could
    // produce.
    return "Exact";
}

StrategyKind strategy_kind(const course_model::ValidationStrategy& strategy) {
    // The variant's index is taken as the enum value, so the alternatives of strategy.kind must
    // stay in the order of StrategyKind, 0 to 4. Reordering either one alone still compiles but
    // gives the wrong kind.
    return static_cast<StrategyKind>(strategy.kind.index());
}

std::vector<JudgeDiagnostic> JudgeDiagnostic::from_diagnostics(
    const std::vector<calivorn_course_execution::types::Diagnostic>& diagnostics) {
    std::vector<JudgeDiagnostic> out;
    out.reserve(diagnostics.size());
    // The braces fill JudgeDiagnostic by position: line, column, severity, message. Input order is
    // kept, and severity is stored as its display name.
    for (const auto& d : diagnostics)
        out.push_back({d.line, d.column, std::string(calivorn_course_execution::types::display_name(d.severity)),
                       d.message});
    return out;
}

JudgeRunOutput JudgeRunOutput::from_run(const calivorn_course_execution::types::RunOutput& run) {
    // Each stream is shortened on its own, but the record has a single flag, set when either was
    // cut.
    auto [out, out_cut] = output::keep_tail(run.stdout);
    auto [err, err_cut] = output::keep_tail(run.stderr);
    return {std::move(out), std::move(err), run.duration_ms, run.exit_code, out_cut || err_cut};
}

// New fields need no edit here, since the defaulted members cover them. The noexcept on the moves
// lets std::vector move results instead of copying them when it grows.
JudgeResult::JudgeResult() = default;
JudgeResult::JudgeResult(const JudgeResult&) = default;
JudgeResult::JudgeResult(JudgeResult&&) noexcept = default;
JudgeResult& JudgeResult::operator=(const JudgeResult&) = default;
JudgeResult& JudgeResult::operator=(JudgeResult&&) noexcept = default;
JudgeResult::~JudgeResult() = default;

std::string JudgeError::to_string() const {
    // std::visit needs an overload for each alternative of Variant, so adding an error type
    // without one here fails to compile.
    struct Visitor {
        std::string operator()(const NoValidator& e) const {
            return fmt::format("No validator registered for strategy: {}", kind_name(e.kind));
        }
        std::string operator()(const ValidationFailed& e) const { return "Validation failed: " + e.text; }
        std::string operator()(const AssetNotFound& e) const { return "Asset not found: " + e.text; }
        std::string operator()(const CodeExecution& e) const { return "Code execution error: " + e.text; }
        std::string operator()(const Io& e) const { return "IO error: " + e.message; }
        std::string operator()(const FeatureNotEnabled& e) const { return "Feature not enabled: " + e.text; }
        // Blocking hits and warnings are added up: two blocked and one warning read as "3
        // violation(s)".
        std::string operator()(const SecurityBlocked& e) const {
            return fmt::format("code blocked by safety scanner: {} violation(s)",
                               e.report.blocked.size() + e.report.warnings.size());
        }
    };
    return std::visit(Visitor{}, value);
}

CodeExecutionValidator CodeExecutionValidator::make(
    std::shared_ptr<calivorn_course_execution::code_runner::Runner> runner, std::filesystem::path course_dir,
    std::filesystem::path data_root) {
    // The folders are stored as passed, without a look at the disk. The runner stays shared with
    // its other holders, while the guard belongs to this validator.
    CodeExecutionValidator v;
    v.course_dir = std::move(course_dir);
    v.data_root = std::move(data_root);
    v.guard = calivorn_course_execution::code_guard::CodeGuard::builtin();
    v.runner = std::move(runner);
    return v;
}

}  // namespace calivorn_course_judge
