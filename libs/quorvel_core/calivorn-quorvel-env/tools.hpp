// The tool folder, the tools' executables and version files, their pinned versions and status.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::json {
class Writer;
}

namespace calivorn_quorvel_env {

struct Tool {
    std::string_view name;    // base name of the executable and of its version file
    std::string_view pinned;  // the version the application requires
};

inline constexpr Tool uv_tool{"uv", "0.9.9"};
inline constexpr Tool cjit_tool{"cjit", "1.1.2"};
inline constexpr Tool quorvel_tool{"quorvel", "0.1.0"};
inline constexpr Tool marvex_tool{"marvex", "0.1.0"};

// Computed afresh from the environment at every call; touches no file.
std::filesystem::path tool_dir();
std::filesystem::path exe_path(const Tool& tool);
std::filesystem::path version_path(const Tool& tool);

// The trimmed version file, or nothing when it cannot be read as UTF-8 text.
std::optional<std::string> read_version(const Tool& tool);
// The executable is a regular file and the version file holds the pinned version.
bool is_current(const Tool& tool);

struct ToolStatus {
    bool installed = false;
    std::optional<std::string> version;
    std::optional<std::string> path;
};

ToolStatus tool_status(const Tool& tool);
// {"installed":..,"version":..,"path":..}
std::string to_json(const ToolStatus& status);
// The "version" and "path" members of a status object.
void write_version_and_path(qv::json::Writer& w, const ToolStatus& status);

// A path as UTF-8 text, unrepresentable bytes replaced.
std::string path_text(const std::filesystem::path& path);

// A failed install of `tool` as the learner reads it: a sentence on what to do instead (a tool of one's own
// on PATH or named by its variable, another index or storage), then the failure's own text.
std::string install_failure_text(const Tool& tool, std::string_view failure);

}  // namespace calivorn_quorvel_env
