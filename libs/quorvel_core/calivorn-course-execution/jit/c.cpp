/*
 * Runs a C script through the `cjit` tool and gathers its output and the variables it left in a
 * text file. `execute` holds the work folder, settles the script path, starts the child there and
 * judges the result from stderr; the variables are read only when no compile error was seen and
 * the request asks for them. The dump goes through `LineSplitter`, which is fed bytes in pieces
 * and closed with `finish`, so memory stays bounded by the limits and the result does not depend
 * on where the pieces split.
 */
#include "quorvel_core/calivorn-course-execution/jit/c.hpp"

#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"

#include <cerrno>
#include <cstdlib>

namespace calivorn_course_execution::jit::c {

namespace fs = std::filesystem;
using engine::ExecResult;
using types::ExecutionError;

namespace {

// Searched anywhere in stderr: "main.c:3:5: error: x" matches the first, while a line with only ":
// warning:" matches none.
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

// The whole string must be consumed: "2.5" gives 2.5, while "12abc" stops after "12" and gives
// none, so the caller keeps it as text.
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

namespace {

// Reads `__calivorn_vars__.txt` as its bytes arrive: a line within the limits is kept and read when it
// ends; of a longer one only the name is kept, with the too-large mark.
class LineSplitter {
public:
    explicit LineSplitter(const engine::DumpLimits& limits) : limits_(limits) {}

    // False once a kept line is not UTF-8.
    bool feed(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t nl = bytes.find('\n');
            const std::string_view piece = bytes.substr(0, nl);
            if (!long_line_) {
                // The room for one line is the smaller of the per-variable limit and what is left
                // of the total. With limits of 24 and 64 and 50 bytes already kept, a line may
                // hold 14. `kept_` changes only when a line ends, so the room is the same for each
                // piece of a line.
                const std::size_t room = std::min(limits_.per_variable, limits_.kept > kept_ ? limits_.kept - kept_ : 0);
                if (line_.size() + piece.size() > room) {
                    // Filled exactly up to the room, so the prefix searched for a name is the same
                    // however the bytes were split.
                    line_.append(piece.substr(0, room > line_.size() ? room - line_.size() : 0));
                    if (!mark_line()) return false;
                    long_line_ = true;
                } else {
                    line_.append(piece);
                }
            }
            // An unfinished line stays in `line_`, or stays flagged as long, until the next call.
            if (nl == std::string_view::npos) break;
            bytes.remove_prefix(nl + 1);
            if (!long_line_ && !take_line()) return false;
            long_line_ = false;
            line_.clear();
        }
        return true;
    }

    // At the end of the bytes; a line the cut of the file ended is marked. None when a line is not UTF-8.
    engine::VariableDump finish(bool cut) {
        // A long line was marked when it overflowed and needs nothing more. Otherwise a cut file
        // may have lost the end of its last line, so only the name is trusted; an uncut one may
        // simply lack the final newline, and its line is read whole.
        if (!long_line_ && (cut ? !mark_line() : !line_.empty() && !take_line())) return {};
        dump_.cut = cut;
        return std::move(dump_);
    }

private:
    // A whole line within the limits; false when it is not UTF-8.
    bool take_line() {
        // Checked only on a complete line, since a piece may end inside a multi-byte character.
        if (!qv::text::is_valid_utf8(line_)) return false;
        std::string_view l = line_;
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        l = qv::text::trim(l);
        const std::size_t eq = l.find('=');
        // Lines without "=" or with an empty value are skipped without failing the dump or using
        // up the total.
        if (eq == std::string_view::npos) return true;
        std::string name = trimmed(l.substr(0, eq));
        std::string value = trimmed(l.substr(eq + 1));
        if (value.empty()) return true;
        // Counts the raw line without its newline: "x = 5\r" adds 6. A repeated name adds again,
        // though its later value replaces the earlier one.
        kept_ += line_.size();
        if (auto d = parse_float(value))
            dump_.variables[name] = {types::VariableValue::Number{*d}};
        else
            dump_.variables[name] = {types::VariableValue::Text{std::move(value)}};
        return true;
    }

    // The name of a line not kept whole (its first bytes), marked; false when it is not UTF-8.
    bool mark_line() {
        const std::size_t eq = line_.find('=');
        if (eq == std::string::npos) return true;
        std::string name = trimmed(std::string_view(line_).substr(0, eq));
        // Only the name is checked, because the prefix may have been cut in the middle of a
        // character of the value.
        if (!qv::text::is_valid_utf8(name)) return false;
        dump_.variables[name] = {types::VariableValue::Json{types::too_large_mark()}};
        return true;
    }

    // A reference: the limits must outlive the splitter, as they do in both functions below.
    const engine::DumpLimits& limits_;
    engine::VariableDump dump_;
    std::string line_;
    std::size_t kept_ = 0;
    bool long_line_ = false;  // past the limits: its name was marked, the rest is skipped
};

}  // namespace

engine::VariableDump read_variables_txt(const fs::path& file, const engine::DumpLimits& limits) {
    LineSplitter split(limits);
    return engine::read_dump_file(split, file, limits);
}

engine::VariableDump parse_variables_txt(std::string_view text, const engine::DumpLimits& limits, std::size_t piece) {
    LineSplitter split(limits);
    return engine::read_dump_text(split, text, limits, piece);
}

ExecResult<engine::ExecutionResult> CEngine::execute(engine::ExecutionRequest request) const {
    constexpr std::string_view kWritePrefix = "Failed to write C script: ";
    // Held before the script path is settled and the tool started, so the script, the child and
    // the later read of the variables use the same folder.
    const auto work = QV_TRY(engine::hold_work_dir(request, kWritePrefix));
    fs::path script = QV_TRY(engine::script_path(request, *work, kWritePrefix));
    fs::path tool = find_cjit();
    if (tool.empty()) return qv::fail(ExecutionError::EngineInit{std::string(types::cjit_not_found_text)});

    qv::process::Command cmd;
    cmd.program = tool;
    cmd.cwd = request.work_dir;
    cmd.cwd_fd = work->fd();
    // The tool starts in the work folder: a relative path would be taken from there.
    cmd.args = {engine::absolute_path(script).string()};
    std::error_code ec;
    // With the error code overload a failed lookup does not throw; it counts as absent and the
    // tool runs without the extra include and library paths.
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
    // Success follows the stderr markers alone; a nonzero exit code without one still counts as
    // success and is reported in `exit_code`.
    if (is_compile_error(run->stderr)) {
        result.diagnostics.push_back(types::Diagnostic{std::nullopt, std::nullopt,
                                                       engine::first_line(run->stderr).value_or("CJIT error"),
                                                       types::DiagnosticSeverity::Error});
        result.success = false;
    } else {
        result.success = true;
        if (request.capture_variables) {
            // Read through the held folder, not `request.work_dir`, which the script could have
            // renamed or replaced while running.
            auto dump = read_variables_txt(work->at("__calivorn_vars__.txt"));
            result.variables = std::move(dump.variables);
            result.variables_cut = dump.cut;
            result.variables_recorded = dump.found;
            result.variables_unread = std::move(dump.unreadable);
            // Stderr is consulted only when there was no file and no reading problem to report
            // instead.
            if (!dump.found && result.variables_unread.empty())
                result.variables_unwritten = engine::last_told(run->stderr, "评测没能写下 ", " 的结果：");
        }
    }
    // Moved out last, because the compile check, the diagnostic and the search above still read
    // `run->stderr`.
    result.stdout = std::move(run->stdout);
    result.stderr = std::move(run->stderr);
    result.exit_code = run->exit_code;
    result.duration_ms = run->duration_ms;
    result.output_cut = run->output_cut;
    return result;
}

}  // namespace calivorn_course_execution::jit::c
