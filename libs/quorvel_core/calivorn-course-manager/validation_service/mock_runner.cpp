/*
 * Answers script runs from the runner's own fields, without starting anything or using the work
 * directory. The script's file name is cut from the path text by hand, so backslashes and Windows
 * prefixes are understood whatever the platform, and is then compared with the expected fragment.
 * The run with variables goes through the plain run, so both share one check and one output.
 */
#include "quorvel_core/calivorn-course-manager/validation_service/mock_runner.hpp"

#include "common/text/utf8.hpp"

namespace calivorn_course_manager::validation_service {

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Length of a leading drive ("C:") or UNC ("\\server\share") prefix, or 0.
std::size_t prefix_length(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        return 2;
    }
    // For "\\server\share\a.m" the server ends at 8 and the share at 14, so 14 is returned and
    // "\a.m" is left. With no share or nothing after it, the whole path is prefix and yields no
    // file name.
    if (path.size() > 2 && path[0] == '\\' && path[1] == '\\' && !is_separator(path[2])) {
        std::size_t server_end = path.find_first_of("/\\", 2);
        if (server_end == std::string_view::npos) return path.size();
        std::size_t share_end = path.find_first_of("/\\", server_end + 1);
        return share_end == std::string_view::npos ? path.size() : share_end;
    }
    return 0;
}

}  // namespace

std::optional<std::string> script_file_name(std::string_view path) {
    std::string_view rest = path.substr(prefix_length(path));
    // The last component that is not empty and not ".".
    std::size_t end = rest.size();
    for (;;) {
        while (end > 0 && is_separator(rest[end - 1])) --end;
        if (end == 0) return std::nullopt;
        std::size_t begin = end;
        while (begin > 0 && !is_separator(rest[begin - 1])) --begin;
        std::string_view last = rest.substr(begin, end - begin);
        // "main.m/." first gives "."; moving end back to its start lets the next round strip the
        // separator and find "main.m".
        if (last == ".") {
            end = begin;
            continue;
        }
        // The path is not resolved, so ".." has no name to report.
        if (last == "..") return std::nullopt;
        return std::string(last);
    }
}

namespace ce = calivorn_course_execution::types;

// A null runner gives false, since dynamic_cast of a null pointer is null.
bool is_mock_runner(const calivorn_course_execution::code_runner::Runner* runner) {
    return dynamic_cast<const MockRunner*>(runner) != nullptr;
}

qv::Result<ce::RunOutput, ce::ExecutionError> MockRunner::run(const std::filesystem::path& script,
                                                              const std::filesystem::path& work_dir) {
    std::optional<std::string> name = script_file_name(script.native());
    // The comparison is a case-sensitive substring search. A path without a file name, an empty
    // fragment or a name that is not valid UTF-8 skips it and gets the prepared output, so the
    // error text is built from valid UTF-8.
    if (name && !expected_script.empty() && qv::text::is_valid_utf8(*name) &&
        name->find(expected_script) == std::string::npos) {
        return qv::fail(ce::ExecutionError::Other{"unexpected script: " + *name});
    }
    return ce::RunOutput{.stdout = stdout,
                         .stderr = stderr,
                         .diagnostics = diagnostics,
                         .plot_files = plot_files,
                         .duration_ms = duration_ms,
                         .exit_code = exit_code};
}

qv::Result<ce::RunResult, ce::ExecutionError> MockRunner::run_with_variables(const std::filesystem::path& script,
                                                                             const std::filesystem::path& work_dir) {
    auto output = run(script, work_dir);
    if (!output) return qv::fail(std::move(output).error());
    ce::RunResult result{std::move(output).value(), {}};
    result.variables_recorded = true;  // a mock run records no variables, and says so
    return result;
}

}  // namespace calivorn_course_manager::validation_service
