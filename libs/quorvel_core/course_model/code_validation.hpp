// Settings of a question judged by running the learner's code, per language.
#pragma once

#include "quorvel_core/course_model/expected_output.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace course_model {

// "matlab": a question answered in the MATLAB language.
struct MatlabValidationConfig {
    std::string starter_code_path;
    std::string reference_code_path;
    std::optional<std::string> data_setup;
    std::vector<ExpectedOutput> expected_outputs;
    std::uint64_t timeout_seconds = 30;
    bool allow_mlint_warnings = true;
    std::vector<std::string> allow_dangerous_calls;  // code-guard rules whose hits only warn
    bool operator==(const MatlabValidationConfig&) const = default;
};

// "python": a question answered in Python.
struct PythonValidationConfig {
    std::string starter_code_path;
    std::string reference_code_path;
    std::optional<std::string> data_setup;
    std::vector<ExpectedOutput> expected_outputs;
    std::uint64_t timeout_seconds = 30;
    std::vector<std::string> allow_dangerous_calls;
    bool operator==(const PythonValidationConfig&) const = default;
};

// "c": a question answered in C.
struct CValidationConfig {
    std::string starter_code_path;
    std::string reference_code_path;  // empty when the question has none
    std::string entry_signature = "int solve(void)";
    std::optional<std::string> data_setup;
    std::vector<ExpectedOutput> expected_outputs;
    std::uint64_t timeout_seconds = 30;
    std::vector<std::string> allow_dangerous_calls;
    bool operator==(const CValidationConfig&) const = default;
};

// A record tagged by its "language" key.
struct CodeValidationConfig {
    using Kind = std::variant<MatlabValidationConfig, PythonValidationConfig, CValidationConfig>;
    Kind kind;

    CodeValidationConfig() = default;
    CodeValidationConfig(MatlabValidationConfig c) : kind(std::move(c)) {}
    CodeValidationConfig(PythonValidationConfig c) : kind(std::move(c)) {}
    CodeValidationConfig(CValidationConfig c) : kind(std::move(c)) {}

    // The tag value: "matlab", "python" or "c".
    std::string_view language() const;
    // The kind's name: "Matlab", "Python" or "C".
    std::string_view kind_name() const;

    // The fields that every kind has.
    const std::string& starter_code_path() const;
    const std::string& reference_code_path() const;
    const std::optional<std::string>& data_setup() const;
    const std::vector<ExpectedOutput>& expected_outputs() const;
    std::uint64_t timeout_seconds() const;
    const std::vector<std::string>& allow_dangerous_calls() const;

    bool operator==(const CodeValidationConfig&) const = default;
};

// Debug rendering: `Python(PythonValidationConfig { starter_code_path: "a.py", ... })`.
std::string debug_string(const CodeValidationConfig& config);

}  // namespace course_model
