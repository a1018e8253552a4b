// What this library uses of the code runner and the code guard: the script-runner interface with its
// output record, the runner's error, and the guard's report. Kept to the members used here.
#pragma once

#include "common/result/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace calivorn_course_manager::execution_services {

enum class DiagnosticSeverity : std::uint8_t { Error, Warning, Info };

// One problem an engine or a check reports.
struct Diagnostic {
    std::optional<std::uint64_t> line;
    std::optional<std::uint64_t> column;
    std::string message;
    DiagnosticSeverity severity = DiagnosticSeverity::Error;

    bool operator==(const Diagnostic&) const = default;
};

// The output of one script run.
struct ScriptRunOutput {
    std::string stdout;
    std::string stderr;
    std::vector<Diagnostic> diagnostics;
    std::vector<std::filesystem::path> visualization_files;
    std::uint64_t duration_ms = 0;
    std::int32_t exit_code = 0;

    bool operator==(const ScriptRunOutput&) const = default;
};

// The variables a script left behind, by name.
using Variables = std::map<std::string, nlohmann::json>;

struct ScriptRunWithVariables {
    ScriptRunOutput output;
    Variables variables;
};

// The code runner's error. `Other` displays as its text alone.
struct ExecutionError {
    struct Other {
        std::string text;
        bool operator==(const Other&) const = default;
    };
    std::variant<Other> value;

    std::string to_string() const;
    std::string debug_string() const;
    bool operator==(const ExecutionError&) const = default;
};

enum class Severity : std::uint8_t { Block, Warn };

// One hit of the code guard.
struct Violation {
    std::string rule_id;
    Severity severity = Severity::Block;
    std::string snippet;
    std::size_t line = 0;
    std::string message;

    bool operator==(const Violation&) const = default;
};

struct GuardReport {
    std::vector<Violation> blocked;
    std::vector<Violation> warnings;

    std::string debug_string() const;
    bool operator==(const GuardReport&) const = default;
};

// A runner of MATLAB-language scripts, shared by reference count and usable from any thread.
class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;

    virtual qv::Result<ScriptRunOutput, ExecutionError> run_script(const std::filesystem::path& script,
                                                                   const std::filesystem::path& work_dir) = 0;

    // Runs the script and reports no variables; runners over a real backend replace this.
    virtual qv::Result<ScriptRunWithVariables, ExecutionError> run_script_with_variables(
        const std::filesystem::path& script, const std::filesystem::path& work_dir);
};


}  // namespace calivorn_course_manager::execution_services
