/*
 * Finds external programs by trying a chain of places and taking the first hit. find_tool runs the
 * chain, with find_program_on_path as its PATH step, and gives an empty path when nothing fits.
 * find_executable_on_path is a separate yes-or-no check with shell-like rules. No result is kept,
 * so a changed PATH counts from the next call.
 */
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"

#include "common/paths/paths.hpp"
#include "common/process/platform.hpp"
#include "common/text/utf8.hpp"

#include <cstdlib>

#include <unistd.h>

namespace calivorn_course_execution::python_env {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !qv::text::is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

}  // namespace

// A folder is tried with all its endings before the next one, so name.bat in an earlier folder
// wins over a bare name in a later one.
std::optional<fs::path> find_program_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    for (const std::string& dir : qv::platform::split_path_list(path)) {
        fs::path base = fs::path(dir) / std::string(name);
        if (qv::platform::is_program_on_path(base)) return base;
        for (const char* ext : {"exe", "cmd", "bat"}) {
            fs::path candidate = fs::path(dir) / (std::string(name) + "." + ext);
            if (qv::platform::is_program_on_path(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

fs::path find_tool(const char* override_variable, std::string_view bare_name) {
    // A variable that is unset, not UTF-8 or names no regular file is passed over without an
    // error, and the search goes on.
    if (auto value = env_text(override_variable); value && qv::platform::is_regular_file(*value)) return *value;
    if (auto hit = find_program_on_path(bare_name)) return *hit;
    if (auto hit = find_program_on_path(std::string(bare_name) + ".exe")) return *hit;
    // The name the installers give it: "uv" here, "uv.exe" on Windows.
    fs::path installed = qv::paths::tool_dir() / qv::platform::executable_name(bare_name);
    if (qv::platform::is_regular_file(installed)) return installed;
    return {};
}

fs::path find_uv() {
    return find_tool("UV_BIN", "uv");
}

bool find_executable_on_path(const fs::path& executable) {
    if (executable.empty()) return false;
    if (executable.has_parent_path()) return qv::platform::is_executable_file(fs::absolute(executable));
    const char* path = std::getenv("PATH");
    if (!path) return false;
    for (std::string dir : qv::platform::split_path_list(path)) {
        // With a home folder of /root, "~/bin" becomes "/root/bin".
        if (!dir.empty() && dir[0] == '~') dir = qv::paths::user_home_dir().string() + dir.substr(1);
        fs::path candidate = (dir.empty() ? fs::path(".") : fs::path(dir)) / executable;
        // Links are followed here, as a shell's command lookup does.
        std::error_code ec;
        // Folders usually carry the execute bit too, so access alone would accept them.
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

cli::subprocess::SubprocessConfig detect_matlab_backend() {
    cli::subprocess::SubprocessConfig c;
    c.name = "matlab-cli";
    c.executable = env_text("MATLAB_EXE").value_or("matlab");
    c.languages = {"matlab"};
    c.args_before = {"-batch"};
    c.default_timeout = std::chrono::seconds(30);
    return c;
}

}  // namespace calivorn_course_execution::python_env
