// The code guard: learner code screened line by line against fixed regular-expression rules.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_course_execution::code_guard {

enum class GuardLanguage : std::uint8_t { Python = 0, Matlab = 1, C = 2 };
enum class GuardSeverity : std::uint8_t { Block = 0, Warn = 1 };
std::string_view debug_name(GuardSeverity s);

// A compiled pattern, shareable between threads (the engine's code is read-only once compiled).
class CompiledPattern;

struct GuardRule {
    std::shared_ptr<const CompiledPattern> pattern;
    std::string_view rule_id;
    std::string_view message;
    GuardLanguage language = GuardLanguage::Python;
    GuardSeverity severity = GuardSeverity::Block;
};

struct Violation {
    std::string rule_id;
    GuardSeverity severity = GuardSeverity::Block;
    std::size_t line = 0;
    std::string snippet;
    std::string message;

    std::string debug_string() const;
    bool operator==(const Violation&) const = default;
};

// The form in which violations travel inside an execution error.
using ViolationView = Violation;

struct GuardReport {
    std::vector<Violation> blocked;
    std::vector<Violation> warnings;

    bool is_blocked() const { return !blocked.empty(); }
    std::string debug_string() const;
    bool operator==(const GuardReport&) const = default;
};

// The 30 built-in rules, compiled, in table order. A pattern that fails to compile stops the process.
std::vector<GuardRule> builtin_guard_rules();

struct CodeGuard {
    std::vector<GuardRule> rules;
    std::set<std::string> warn_rule_ids;
    bool enabled = true;
    bool warn_only = false;

    static CodeGuard builtin();
    // Never fails; safe to call from several threads at once.
    GuardReport scan(std::string_view source, GuardLanguage language) const;
};

}  // namespace calivorn_course_execution::code_guard
