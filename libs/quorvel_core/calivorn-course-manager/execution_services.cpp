#include "quorvel_core/calivorn-course-manager/execution_services.hpp"

#include <fmt/format.h>

namespace calivorn_course_manager::execution_services {

std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

std::string ExecutionError::to_string() const {
    return std::get<Other>(value).text;
}

std::string ExecutionError::debug_string() const {
    return "Other(" + debug_quote(std::get<Other>(value).text) + ")";
}

namespace {

std::string violations_debug(const std::vector<Violation>& list) {
    std::string out = "[";
    for (std::size_t k = 0; k < list.size(); ++k) {
        const Violation& v = list[k];
        if (k > 0) out += ", ";
        out += fmt::format("Violation {{ rule_id: {}, severity: {}, snippet: {}, line: {}, message: {} }}",
                           debug_quote(v.rule_id), v.severity == Severity::Block ? "Block" : "Warn",
                           debug_quote(v.snippet), v.line, debug_quote(v.message));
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
    auto output = run_script(script, work_dir);
    if (!output) return qv::fail(std::move(output).error());
    return ScriptRunWithVariables{std::move(output).value(), {}};
}

}  // namespace calivorn_course_manager::execution_services
