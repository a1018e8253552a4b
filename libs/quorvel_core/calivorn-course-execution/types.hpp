// The records every part of code execution exchanges: captured variables and their JSON forms,
// diagnostics, a run's output, and the error of every execution operation.
#pragma once

#include "quorvel_core/calivorn-course-execution/code_guard.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace calivorn_course_execution::types {

struct VariableValue {
    struct Number {
        double value;
        bool operator==(const Number&) const = default;
    };
    struct Complex {
        double re, im;
        bool operator==(const Complex&) const = default;
    };
    struct Vector {
        std::vector<double> values;
        bool operator==(const Vector&) const = default;
    };
    struct Array {
        std::vector<std::uint64_t> shape;
        std::vector<double> data;
        bool operator==(const Array&) const = default;
    };
    struct Text {
        std::string value;
        bool operator==(const Text&) const = default;
    };
    struct Bool {
        bool value;
        bool operator==(const Bool&) const = default;
    };
    struct Json {
        nlohmann::json value;
        bool operator==(const Json&) const = default;
    };
    struct Empty {
        bool operator==(const Empty&) const = default;
    };

    std::variant<Number, Complex, Vector, Array, Text, Bool, Json, Empty> value;

    template <class V>
    const V* get_if() const {
        return std::get_if<V>(&value);
    }
    bool operator==(const VariableValue&) const = default;
};

using Variables = std::unordered_map<std::string, VariableValue>;

enum class DiagnosticSeverity : std::uint8_t { Error, Warning, Info };
std::string_view display_name(DiagnosticSeverity s);

struct Diagnostic {
    std::optional<std::uint64_t> line;
    std::optional<std::uint64_t> column;
    std::string message;
    DiagnosticSeverity severity = DiagnosticSeverity::Error;

    bool operator==(const Diagnostic&) const = default;
};

// Chart or scene files a run's result lists at most, the first in name order; the others are counted.
inline constexpr std::size_t kMaxListedPlotFiles = 64;

// What the engine runner returns for one run.
struct RunOutput {
    std::string stdout;
    std::string stderr;
    std::vector<Diagnostic> diagnostics;
    std::vector<std::filesystem::path> plot_files;
    // Plot files the run left past the ones listed.
    std::size_t plot_files_omitted = 0;
    std::uint64_t duration_ms = 0;
    // -1 when the engine reported none.
    std::int32_t exit_code = 0;
    // Output went past the cap of its stream and was dropped from there on.
    bool output_cut = false;

    bool operator==(const RunOutput&) const = default;
};

// An exception the learner's code raised and did not catch: a syntax error of its file (none of it ran),
// or one raised while it ran. `type` as the language names it ("ZeroDivisionError"); `line`: the line of
// the learner's file where it was raised (the deepest one it passed through), when it came from there.
struct RaisedError {
    bool syntax = false;
    std::string type;
    std::string message;
    std::optional<std::uint64_t> line;
    bool operator==(const RaisedError&) const = default;
};

struct RunResult {
    RunOutput output;
    Variables variables;
    // The variables file went past what is read of it: variables after that point were not read.
    bool variables_cut = false;
    // What the learner's code raised, when the runner reports it (the Python runner does).
    std::optional<RaisedError> raised;
    // A variables file was there to read (even one with no variables in it); false when none was: the
    // runner could not write it, or the run never got there.
    bool variables_recorded = false;
    // Why the runner could not write the variables file, as it told on standard error (the Python runner
    // and the C scaffold do); empty when it told nothing.
    std::string variables_unwritten;
    // Why a file at the variables file's name could not be read, as the system tells it; else empty.
    std::string variables_unread;
};

// How the Python runner and the C scaffold begin why they could not write the variables file when the
// folder the code started in is no longer at its path (gone, a link or a file there, or another folder).
inline constexpr std::string_view kFolderGone = "工作文件夹已被移走或替换：";

// The mark a variables dump holds in place of a value too large to keep or compare:
// {"__calivorn_too_large__": true}, with the value's "type" when the writer knew it. The judge's mark
// for a variable not reached in a dump that was cut also has "unread": true.
inline constexpr std::string_view too_large_key = "__calivorn_too_large__";
nlohmann::json too_large_mark(std::string_view type = {});
nlohmann::json unread_mark();
bool is_too_large_mark(const nlohmann::json& v);
bool is_unread_mark(const nlohmann::json& v);
bool is_too_large(const VariableValue& v);

using Duration = std::chrono::nanoseconds;

// "30s", "2.5s", "500ms": the largest of s, ms, µs and ns in which the value is at least 1.
std::string duration_debug(Duration d);

// The texts of the engines that find no tool; the learner's text of such an error names the tool.
inline constexpr std::string_view cjit_not_found_text = "cjit not found. Install cjit or set CJIT_BIN.";
inline constexpr std::string_view marvex_not_found_text =
    "marvex not found. Install it via the env page or set MARVEX_BIN.";

class ExecutionError {
public:
    struct EngineNotFound {
        std::string language;
        bool operator==(const EngineNotFound&) const = default;
    };
    struct Timeout {
        Duration after{};
        bool operator==(const Timeout&) const = default;
    };
    struct Io {
        std::string text;
        bool operator==(const Io&) const = default;
    };
    struct SubprocessFailed {
        std::int32_t code = 0;
        std::string stderr;
        bool operator==(const SubprocessFailed&) const = default;
    };
    struct JitRuntime {
        std::string message;
        std::optional<std::string> panic_summary;
        bool operator==(const JitRuntime&) const = default;
    };
    struct EngineInit {
        std::string text;
        bool operator==(const EngineInit&) const = default;
    };
    struct Unsupported {
        std::string text;
        bool operator==(const Unsupported&) const = default;
    };
    struct SecurityBlocked {
        std::vector<code_guard::ViolationView> violations;
        bool operator==(const SecurityBlocked&) const = default;
    };
    struct Other {
        std::string text;
        bool operator==(const Other&) const = default;
    };

    using Variant = std::variant<EngineNotFound, Timeout, Io, SubprocessFailed, JitRuntime, EngineInit, Unsupported,
                                 SecurityBlocked, Other>;

    ExecutionError() = default;
    template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
    ExecutionError(V&& v) : value(std::forward<V>(v)) {}

    template <class V>
    const V* get_if() const {
        return std::get_if<V>(&value);
    }

    std::string to_string() const;
    std::string debug_string() const;
    // What the learner is shown, in Chinese: what failed and where to fix it (the environments view for a
    // missing tool or a broken Python environment). A time-out keeps its display text, which the
    // submission reads as a time-out.
    std::string learner_text() const;
    bool operator==(const ExecutionError&) const = default;

    Variant value;
};

VariableValue json_to_variable_value(const nlohmann::json& v);
// The same, moving a value held as `Json` instead of copying it.
VariableValue json_to_variable_value(nlohmann::json&& v);
nlohmann::json variable_value_to_json(const VariableValue& v);
std::optional<std::uint64_t> json_number_as_u64(const nlohmann::json& v);
// A too-large mark never matches.
bool values_match(const VariableValue& actual, const VariableValue& expected,
                  std::optional<double> tolerance = std::nullopt);

}  // namespace calivorn_course_execution::types
