/*
 * Runs a script through one configured executable, and can also have that executable's code
 * analyser look at a script without running it. Both ways hold the work folder and place the
 * script first, then start a child process. A run hands back the captured output, whereas an
 * analysis prints JSON that is searched line by line and turned into diagnostics.
 */
#include "quorvel_core/calivorn-course-execution/cli/subprocess.hpp"

#include "common/json/value_io.hpp"
#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"

namespace calivorn_course_execution::cli::subprocess {

namespace fs = std::filesystem;
using engine::ExecResult;
using types::ExecutionError;

namespace {
constexpr std::string_view kTarget = "calivorn_course_execution::cli::subprocess";
constexpr std::string_view kWritePrefix = "Failed to write script: ";
}

ExecResult<engine::ExecutionResult> SubprocessEngine::execute(engine::ExecutionRequest request) const {
    const auto work = QV_TRY(engine::hold_work_dir(request, kWritePrefix));
    fs::path script = QV_TRY(engine::script_path(request, *work, kWritePrefix));
    qv::process::Command cmd;
    cmd.program = config_.executable;
    cmd.cwd = request.work_dir;
    cmd.cwd_fd = work->fd();
    cmd.env_set = config_.env;
    // Applied after the configured environment, so a variable set in both takes the request's
    // value.
    for (const auto& [k, v] : request.env) cmd.env_set[k] = v;
    cmd.args = config_.args_before;
    cmd.args.push_back(script.string());
    cmd.args.insert(cmd.args.end(), config_.args_after.begin(), config_.args_after.end());
    // A zero timeout counts as not given and falls back to the configured one. From here on limit
    // is the value to use, so that the wait and any error text agree.
    const types::Duration limit = request.timeout.count() == 0 ? config_.default_timeout : request.timeout;
    qv::log::debug(kTarget, "Spawning subprocess: {} with timeout {}", cmd.debug_string(),
                   types::duration_debug(limit));

    auto run = engine::run_child(cmd, limit);
    if (!run) return qv::fail(engine::engine_error(run.error(), "Failed to spawn process: ", "Process error: ", limit));
    // Unlike a finished run, a non-zero exit is returned as an error that carries the exit code
    // and stderr; the captured stdout is not passed on.
    if (run->exit_code != 0) return qv::fail(ExecutionError::SubprocessFailed{run->exit_code, std::move(run->stderr)});
    engine::ExecutionResult result;
    result.stdout = std::move(run->stdout);
    result.stderr = std::move(run->stderr);
    result.exit_code = 0;
    result.success = true;
    result.duration_ms = run->duration_ms;  // measured, where the tool's own contract leaves it at 0
    result.output_cut = run->output_cut;
    return result;
}

std::string checkcode_statement(const fs::path& script) {
    std::string path;
    for (char c : script.string()) {
        // With both replacements, C:\it's\a.m becomes 'C:/it''s/a.m' in the statement.
        if (c == '\\')
            path += '/';
        else if (c == '\'')
            path += "''";  // a quote inside the MATLAB text literal
        else
            path += c;
    }
    // jsonencode writes compact text on a single line, which parse_checkcode_output depends on
    // because it parses each line by itself.
    return "result = checkcode('" + path + "'); disp(jsonencode(result));";
}

std::vector<types::Diagnostic> parse_checkcode_output(std::string_view text) {
    std::vector<types::Diagnostic> out;
    std::size_t start = 0;
    // The last piece sets start to size + 1, which ends the loop. For "a\n" the pieces are "a" and
    // an empty one, which is skipped below.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = qv::text::trim(line);
        // Passes over banner text, and also bare values such as 3 that would parse as JSON but
        // hold no findings.
        if (line.empty() || (line[0] != '{' && line[0] != '[')) continue;
        nlohmann::json doc = qv::json::parse_or_discarded(line);
        // A line like "[note] text" opens with a bracket without being JSON, so the search goes on
        // to the next line.
        if (doc.is_discarded()) continue;
        // A lone finding is encoded as an object rather than an array; wrapping it lets one loop
        // serve both shapes.
        nlohmann::json items = doc.is_object() ? nlohmann::json::array({doc}) : doc;
        if (!items.is_array()) break;
        for (const auto& e : items) {
            if (!e.is_object()) continue;
            auto msg = e.find("message");
            if (msg == e.end() || !msg->is_string()) continue;
            types::Diagnostic d;
            d.message = msg->get<std::string>();
            auto ln = e.find("line");
            // A negative, fractional or non-numeric line leaves the field unset, but the finding
            // itself is kept.
            if (ln != e.end() &&
                (ln->is_number_unsigned() || (ln->is_number_integer() && ln->get<std::int64_t>() >= 0)))
                d.line = ln->get<std::uint64_t>();
            auto fix = e.find("fix");
            // Only an explicit false lowers the finding to Info; a missing or non-boolean fix
            // leaves it a Warning.
            d.severity = (fix != e.end() && fix->is_boolean() && !fix->get<bool>())
                             ? types::DiagnosticSeverity::Info
                             : types::DiagnosticSeverity::Warning;
            out.push_back(std::move(d));
        }
        // The first line that parses settles the result, so "[]" means no findings even if more
        // JSON follows.
        break;
    }
    return out;
}

ExecResult<std::vector<types::Diagnostic>> SubprocessEngine::check(engine::ExecutionRequest request) const {
    const auto work = QV_TRY(engine::hold_work_dir(request, kWritePrefix));
    fs::path script = QV_TRY(engine::script_path(request, *work, kWritePrefix));
    qv::process::Command cmd;
    cmd.program = config_.executable;
    cmd.args = {"-nodisplay", "-nosplash", "-nodesktop", "-batch", checkcode_statement(script)};
    auto run = engine::run_child(cmd, std::nullopt);
    if (!run) return qv::fail(ExecutionError::Io{"Failed to run checkcode: " + run.error().to_string()});
    return parse_checkcode_output(run->stdout);
}

}  // namespace calivorn_course_execution::cli::subprocess
