// The engine interface: one piece of code in one language run through an external tool.
#pragma once

#include "common/process/process.hpp"
#include "common/result/result.hpp"
#include "quorvel_core/calivorn-course-execution/types.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace calivorn_course_execution::engine {

using types::Duration;
using types::ExecutionError;

struct ScriptSource {
    struct Inline {
        std::string file_name;
        std::string code;
    };
    struct File {
        std::filesystem::path path;
    };
    std::variant<Inline, File> value;
};

struct ExecutionRequest {
    std::filesystem::path work_dir;
    ScriptSource source;
    Duration timeout = std::chrono::seconds(30);
    std::map<std::string, std::string> env;
    bool capture_variables = false;

    // A file in the current folder, 30 seconds, no extra environment, no variables.
    static ExecutionRequest from_file(std::filesystem::path script);
    ExecutionRequest with_work_dir(std::filesystem::path dir) &&;
};

struct ExecutionResult {
    std::string stdout;
    std::string stderr;
    std::optional<std::int32_t> exit_code;
    std::uint64_t duration_ms = 0;
    bool success = false;
    types::Variables variables;
    std::vector<std::filesystem::path> plot_files;
    std::vector<types::Diagnostic> diagnostics;
};

template <class T>
using ExecResult = qv::Result<T, ExecutionError>;

// Shared by reference count and usable from any thread. Calls block the calling worker until the
// child has finished or its time limit has ended it.
class Engine {
public:
    virtual ~Engine() = default;
    virtual std::string name() const = 0;
    virtual std::vector<std::string> languages() const = 0;
    // Some language equals `language` after both are lower-cased.
    bool supports(std::string_view language) const;
    virtual ExecResult<ExecutionResult> execute(ExecutionRequest request) const = 0;
    // No diagnostics unless an engine has a checker of its own.
    virtual ExecResult<std::vector<types::Diagnostic>> check(ExecutionRequest request) const;
};

// --- helpers shared by the engines ---

// The script to run: a File as given, an Inline written into the work folder first. A write failure
// is `Io` with `write_prefix` and the system error text.
ExecResult<std::filesystem::path> script_path(const ExecutionRequest& request, std::string_view write_prefix);

// One child run with its decoded output and the milliseconds it took.
struct ChildRun {
    std::string stdout;
    std::string stderr;
    std::int32_t exit_code = -1;
    std::uint64_t duration_ms = 0;
};
qv::Result<ChildRun, qv::process::ProcessError> run_child(const qv::process::Command& command,
                                                          std::optional<Duration> limit);

// A whole file's bytes, or the system error.
qv::Result<std::string, std::error_code> read_file(const std::filesystem::path& file);

// An engine's error for a failed child run: `Io` with the spawn or wait prefix and the system error
// text, or `Timeout` with the limit.
ExecutionError engine_error(const qv::process::ProcessError& e, std::string_view spawn_prefix,
                            std::string_view wait_prefix, Duration limit);

// `__calivorn_vars__.json` in the folder as a variable map; missing or malformed gives none.
types::Variables read_variables_json(const std::filesystem::path& file);

// The first line of a text (line breaks "\n" or "\r\n"), or none for an empty text.
std::optional<std::string> first_line(std::string_view text);

// Folder entries in name order (entries that cannot be read are skipped; an unlistable folder gives none).
std::vector<std::filesystem::directory_entry> list_dir(const std::filesystem::path& dir);

}  // namespace calivorn_course_execution::engine
