#include "quorvel_core/calivorn-course-execution/jit/c.hpp"

#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace calivorn_course_execution::jit::c {

namespace fs = std::filesystem;
using engine::ExecResult;
using types::ExecutionError;

namespace {

constexpr std::string_view kCompileMarkers[] = {
    ": error:", "cjit_add_file_result: error:", "Error loading source input", "detect_bom:"};

bool is_compile_error(std::string_view stderr_text) {
    if (qv::text::trim(stderr_text).empty()) return false;
    for (std::string_view m : kCompileMarkers)
        if (stderr_text.find(m) != std::string_view::npos) return true;
    return false;
}

std::string trimmed(std::string_view s) {
    return std::string(qv::text::trim(s));
}

std::optional<double> parse_float(const std::string& s) {
    if (s.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    // Hexadecimal forms are not decimal numbers.
    if (end != s.c_str() + s.size() || s.find_first_of("xX") != std::string::npos) return std::nullopt;
    return d;
}

}  // namespace

fs::path find_cjit() {
    return python_env::find_tool("CJIT_BIN", "cjit");
}

types::Variables read_variables_txt(const fs::path& file) {
    types::Variables vars;
    auto read = engine::read_file(file);
    if (!read || !qv::text::is_valid_utf8(*read)) return vars;
    const std::string& text = *read;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string_view l = qv::text::trim(line);
        std::size_t eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        std::string name = trimmed(l.substr(0, eq));
        std::string value = trimmed(l.substr(eq + 1));
        if (value.empty()) continue;
        if (auto d = parse_float(value))
            vars[name] = {types::VariableValue::Number{*d}};
        else
            vars[name] = {types::VariableValue::Text{value}};
    }
    return vars;
}

ExecResult<engine::ExecutionResult> CEngine::execute(engine::ExecutionRequest request) const {
    fs::path script = QV_TRY(engine::script_path(request, "Failed to write C script: "));
    fs::path tool = find_cjit();
    if (tool.empty()) return qv::fail(ExecutionError::EngineInit{std::string(types::cjit_not_found_text)});

    qv::process::Command cmd;
    cmd.program = tool;
    cmd.cwd = request.work_dir;
    cmd.args = {script.string()};
    std::error_code ec;
    if (assets_ && fs::exists(*assets_, ec)) {
        cmd.args.insert(cmd.args.end(), {"-I", (*assets_ / "include").string(), "-L", assets_->string()});
    }
    qv::log::debug("calivorn_course_execution::jit::c", "Spawning cjit: {} (timeout {})", cmd.debug_string(),
                   types::duration_debug(request.timeout));

    auto run = engine::run_child(cmd, request.timeout);
    if (!run)
        return qv::fail(
            engine::engine_error(run.error(), "Failed to spawn cjit: ", "cjit process error: ", request.timeout));
    engine::ExecutionResult result;
    if (is_compile_error(run->stderr)) {
        result.diagnostics.push_back(types::Diagnostic{std::nullopt, std::nullopt,
                                                       engine::first_line(run->stderr).value_or("CJIT error"),
                                                       types::DiagnosticSeverity::Error});
        result.success = false;
    } else {
        result.success = true;
        if (request.capture_variables)
            result.variables = read_variables_txt(request.work_dir / "__calivorn_vars__.txt");
    }
    result.stdout = std::move(run->stdout);
    result.stderr = std::move(run->stderr);
    result.exit_code = run->exit_code;
    result.duration_ms = run->duration_ms;
    return result;
}

std::string wrap_c_scaffold(std::string_view signature) {
    std::string decl = trimmed(signature);
    if (decl.empty()) decl = "int solve(void)";
    std::string_view head = signature.substr(0, signature.find('('));
    std::string name = trimmed(head);
    if (std::size_t sp = name.rfind(' '); sp != std::string::npos) name = trimmed(name.substr(sp + 1));
    if (name.empty()) name = "solve";
    std::string out;
    out += "\n";
    out += "/* === calivorn scaffold (auto-generated, students do not write this) === */\n";
    out += "#include <stdio.h>\n";
    out += decl + ";\n";
    out += "int main(void) {\n";
    out += "    int __calivorn_result = " + name + "();\n";
    out += "    FILE *_f = fopen(\"__calivorn_vars__.txt\", \"w\");\n";
    out += "    if (_f) {\n";
    out += "        fprintf(_f, \"" + name + "=%d\\n\", __calivorn_result);\n";
    out += "        fclose(_f);\n";
    out += "    }\n";
    out += "    return 0;\n";
    out += "}\n";
    return out;
}

}  // namespace calivorn_course_execution::jit::c
