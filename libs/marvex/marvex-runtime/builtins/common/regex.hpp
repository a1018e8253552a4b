// The library's regular-expression engine: UTF-8 patterns compiled once and searched many times.
// The engine's headers stay inside regex.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"

namespace marvex_runtime::builtins::common::regex {

// Why a pattern did not compile: the engine's message and the pattern offset (in bytes) it names.
struct CompileError {
    std::string message;
    size_t offset = 0;
    // "<message> at offset <offset>"
    std::string text() const;
};

// The switches a pattern is compiled with; everything else keeps the engine's defaults.
struct CompileOptions {
    bool caseless = false;   // letters match in either case (all of Unicode)
    bool multiline = false;  // ^ and $ also match at the start and end of every line
    bool dotall = false;     // . also matches a line feed
};

// Bounds on one match attempt, so that a runaway pattern ends with an error instead of hanging or
// exhausting memory.
struct MatchLimits {
    uint32_t match = 10'000'000;     // backtracking steps
    uint32_t depth = 1'000'000;      // nested backtracking frames
    uint32_t heap_kib = 256 * 1024;  // memory of those frames
    // Stack of the compiled matcher, set up only when the thread's own stack does not suffice.
    size_t jit_stack_bytes = size_t{64} << 20;
};

// A byte span [start, end) of a subject; a group that took no part in a match has none.
struct Span {
    static constexpr size_t kNone = SIZE_MAX;
    size_t start = kNone;
    size_t end = kNone;
    bool took_part() const { return start != kNone; }
    bool empty() const { return start == end; }
};

// Why matching stopped early: a limit of MatchLimits was reached, or the engine failed.
struct MatchError {
    std::string message;
};

// A compiled pattern; copies share the compiled code, and searches may run on several threads.
class Regex {
public:
    // UTF-8 pattern and subject, Unicode character classes, invalid UTF-8 in subjects tolerated (an
    // invalid sequence matches nothing and no match crosses it).
    static qv::Result<Regex, CompileError> compile(std::string_view pattern);
    static qv::Result<Regex, CompileError> compile(std::string_view pattern, CompileOptions options);

    // Whether the pattern matches anywhere in the subject (unanchored search, default limits; a
    // search that reaches a limit counts as no match).
    bool search(std::string_view subject) const;

    const std::string& pattern() const { return pattern_; }
    // The number of capture groups; group 0, the whole match, is not counted.
    size_t group_count() const;
    // The name of every group by number, index 0 standing for the whole match; empty when unnamed.
    std::span<const std::string> group_names() const;
    // The lowest-numbered group of that name.
    std::optional<size_t> group_number(std::string_view name) const;

private:
    friend class Matcher;
    struct Code;
    Regex(std::string pattern, std::shared_ptr<const Code> code) : pattern_(std::move(pattern)), code_(std::move(code)) {}

    std::string pattern_;
    std::shared_ptr<const Code> code_;
};

// The successive matches of one pattern over a subject, from left to right and without overlap. An
// empty match is never reported where the previous match ended: the next search starts there but
// takes only a non-empty match at that point. Each subject is taken as it is, never re-validated per
// attempt. One matcher serves many subjects in turn; it belongs to one thread at a time.
class Matcher {
public:
    explicit Matcher(const Regex& re, MatchLimits limits = {});
    ~Matcher();
    Matcher(Matcher&&) noexcept;
    Matcher& operator=(Matcher&&) noexcept;

    // Starts over on a subject, which must outlive the matches taken from it.
    void begin(std::string_view subject);
    // The next match, whose spans groups() then gives; false after the last one.
    qv::Result<bool, MatchError> next();
    // Group 0 (the whole match) up to group_count() of the match next() found.
    std::span<const Span> groups() const { return groups_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::vector<Span> groups_;
};

}  // namespace marvex_runtime::builtins::common::regex
