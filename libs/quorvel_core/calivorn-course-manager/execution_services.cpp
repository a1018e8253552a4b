/*
 * Renders the runner's error and the guard's report as text, and gives ScriptRunner a fallback for
 * runs with variables, built on run_script, the one call a concrete runner must supply.
 */
#include "quorvel_core/calivorn-course-manager/execution_services.hpp"

#include "common/text/utf8.hpp"

#include <fmt/format.h>

namespace calivorn_course_manager::execution_services {

std::string ExecutionError::to_string() const {
    return std::get<Other>(value).text;
}

std::string ExecutionError::debug_string() const {
    return "Other(" + qv::text::debug_quoted(std::get<Other>(value).text) + ")";
}

namespace {

// The separator goes before each entry but the first, so an empty list gives [] and two entries
// are split by one comma and space.
std::string violations_debug(const std::vector<Violation>& list) {
    std::string out = "[";
    for (std::size_t k = 0; k < list.size(); ++k) {
        const Violation& v = list[k];
        if (k > 0) out += ", ";
        out += fmt::format("Violation {{ rule_id: {}, severity: {}, snippet: {}, line: {}, message: {} }}",
                           qv::text::debug_quoted(v.rule_id), v.severity == Severity::Block ? "Block" : "Warn",
                           qv::text::debug_quoted(v.snippet), v.line, qv::text::debug_quoted(v.message));
    }
    out += "]";
    return out;
}

}  // namespace

std::string GuardReport::debug_string() const {
    return "GuardReport { blocked: " + violations_debug(blocked) + ", warnings: " + violations_debug(warnings) +
           " }";
}

qv::Result<ScriptRunWithVariables, ExecutionError> ScriptRunner::run_script_with_variables(
    const std::filesystem::path& script, const std::filesystem::path& work_dir) {
    // A failed run passes its error on unchanged. The exit code is not looked at, so a run that
    // ended nonzero still returns its output, with an empty variable map.
    auto output = run_script(script, work_dir);
    if (!output) return qv::fail(std::move(output).error());
    return ScriptRunWithVariables{std::move(output).value(), {}};
}

}  // namespace calivorn_course_manager::execution_services
