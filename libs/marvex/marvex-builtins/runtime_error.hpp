// RuntimeError: the one error type of the Marvex library, and the builders that make and enrich it.
//
// Every builder takes the error by value and gives it back, so calls chain:
//   error_with_identifier(error_with_builtin(new_runtime_error("sum: bad"), "sum"), "Marvex:sum:Bad")
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace marvex_builtins {

// A cause attached to an error: a display text, a debug text and its own optional cause.
class ErrorSource {
public:
    virtual ~ErrorSource() = default;
    virtual std::string display() const = 0;
    virtual std::string debug() const = 0;
    virtual const ErrorSource* cause() const { return nullptr; }
};

struct SourceOffset {
    uint64_t value = 0;
    bool operator==(const SourceOffset&) const = default;
};

struct SourceSpan {
    SourceOffset offset;
    uint64_t length = 0;
    bool operator==(const SourceSpan&) const = default;
};

struct CallFrame {
    std::string function;
    std::optional<uint64_t> source_id;
    std::optional<std::pair<uint64_t, uint64_t>> span;
    bool operator==(const CallFrame&) const = default;
};

struct ErrorContext {
    std::optional<std::string> builtin;
    std::optional<std::string> task_id;
    std::vector<CallFrame> call_frames;
    uint64_t call_frames_elided = 0;
    std::vector<std::string> call_stack;
    std::optional<std::string> phase;
};

struct RuntimeError {
    std::string message;
    std::optional<SourceSpan> span;
    std::shared_ptr<const ErrorSource> source;  // the cause; immutable once attached
    std::optional<std::string> identifier;
    ErrorContext context;

    // Defined in runtime_error.cpp: the members' copies, moves and destruction are compiled once
    // rather than in every file that returns an error.
    RuntimeError();
    // The message alone (a failure with a plain text converts to this).
    explicit RuntimeError(std::string message);
    RuntimeError(const RuntimeError& other);
    RuntimeError(RuntimeError&& other) noexcept;
    RuntimeError& operator=(const RuntimeError& other);
    RuntimeError& operator=(RuntimeError&& other) noexcept;
    ~RuntimeError();

    // Display text: the message alone.
    const std::string& to_string() const { return message; }
    std::string fmt_debug() const;
    const ErrorSource* cause() const { return source.get(); }
};

RuntimeError new_runtime_error(std::string_view message);
RuntimeError build_runtime_error(std::string message, std::string_view builtin);
RuntimeError error_with_builtin(RuntimeError err, std::string_view builtin);
ErrorContext context_with_builtin(ErrorContext ctx, std::string_view builtin);
RuntimeError error_with_identifier(RuntimeError err, std::string_view identifier);
RuntimeError error_with_source(RuntimeError err, RuntimeError cause);
RuntimeError error_with_source(RuntimeError err, std::error_code io_error);  // operating-system I/O error
RuntimeError error_with_source(RuntimeError err, std::shared_ptr<const ErrorSource> cause);
// Causes from a regular-expression compiler and an integer parser, given by their texts.
RuntimeError error_with_regex_source(RuntimeError err, std::string compile_error);
RuntimeError error_with_kind_source(RuntimeError err, std::string parse_error);
RuntimeError error_with_context_list(RuntimeError err, std::vector<std::string> call_stack);
RuntimeError error_with_task_id(RuntimeError err, std::string_view task_id);
RuntimeError error_with_phase(RuntimeError err, std::string_view phase);
// Fills a missing builtin name with `builtin` and a missing identifier with
// "Marvex:" + the name (ASCII letters and digits kept, everything else '_') + ":Error".
RuntimeError error_with_builtin_defaults(RuntimeError err, std::string_view builtin);

// Identifier normalisation of the diagnostics builtins: trimmed text; empty gives the default;
// text with a ':' stays; otherwise "Marvex:" + text.
inline constexpr std::string_view kErrorDefaultIdentifier = "Marvex:error";
inline constexpr std::string_view kAssertDefaultIdentifier = "Marvex:assertion:failed";
inline constexpr std::string_view kWarningDefaultIdentifier = "Marvex:warning";
std::string normalize_identifier(std::string_view text, std::string_view default_identifier);

}  // namespace marvex_builtins
