// How a question's answer is judged: the validation strategy with its kinds, rubrics and Lua settings.
#pragma once

#include "quorvel_core/course_model/code_validation.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace course_model {

// How a computed result is compared with the expected one.
enum class ComparisonStrategy : std::uint8_t {
    NumericEquality,  // "numericEquality" (the default)
    SetEquality,      // "setEquality"
    StringEquality,   // "stringEquality"
    LlmJudge,         // "llmJudge"
};
std::string_view json_name(ComparisonStrategy s);  // "numericEquality", ...
std::string_view kind_name(ComparisonStrategy s);  // "NumericEquality", ...

// One step of a grading rubric.
struct RubricStep {
    std::string id;
    std::string description;
    JsonValue output_schema;  // null when not given
    bool operator==(const RubricStep&) const = default;
};

// One score level of a grading rubric.
struct ScoreLevel {
    std::string name;
    std::string description;
    bool operator==(const ScoreLevel&) const = default;
};

struct AnswerRubric {
    std::vector<RubricStep> steps;
    std::vector<ScoreLevel> score_levels;
    bool operator==(const AnswerRubric&) const = default;
};

// Settings of a "lua_jit" question; the model stores them without meaning.
struct LuaValidationConfig {
    std::string expected_type;
    std::optional<std::string> validation_template;
    std::optional<std::string> correct_answer_lua;
    std::optional<std::string> correct_answer_code;
    std::optional<std::string> correct_answer_spec;
    std::optional<std::string> correct_answer_template;
    ComparisonStrategy comparison_strategy = ComparisonStrategy::NumericEquality;
    std::uint64_t timeout_ms = 5000;
    std::optional<double> tolerance;
    bool operator==(const LuaValidationConfig&) const = default;
};

// A record tagged by its "validationType" key.
struct ValidationStrategy {
    // "exact"
    struct Exact {
        std::string correct_answer;
        std::vector<std::string> alternatives;
        std::vector<std::string> distractors;  // wrong options of a choice question
        std::optional<double> tolerance;
        std::vector<std::string> normalize_rules;
        bool operator==(const Exact&) const = default;
    };
    // "exact_code"
    struct ExactCode {
        std::string correct_answer;
        std::vector<std::string> alternatives;
        std::optional<double> tolerance;
        std::vector<std::string> normalize_rules;
        bool operator==(const ExactCode&) const = default;
    };
    // "code_execution"
    struct CodeExecution {
        CodeValidationConfig code_validation;
        std::string reference_answer;
        bool operator==(const CodeExecution&) const = default;
    };
    // "lua_jit"
    struct LuaJit {
        LuaValidationConfig lua_validation;
        std::optional<std::string> correct_answer_spec;
        std::optional<double> tolerance;
        bool operator==(const LuaJit&) const = default;
    };
    // "rubric"
    struct Rubric {
        AnswerRubric rubric;
        std::string correct_answer;  // used for exact matching when LLM grading is unavailable
        bool operator==(const Rubric&) const = default;
    };

    using Kind = std::variant<Exact, ExactCode, CodeExecution, LuaJit, Rubric>;
    Kind kind;  // the default strategy: Exact with every field at its default

    ValidationStrategy() = default;
    ValidationStrategy(Exact k) : kind(std::move(k)) {}
    ValidationStrategy(ExactCode k) : kind(std::move(k)) {}
    ValidationStrategy(CodeExecution k) : kind(std::move(k)) {}
    ValidationStrategy(LuaJit k) : kind(std::move(k)) {}
    ValidationStrategy(Rubric k) : kind(std::move(k)) {}

    // The tag value: "exact", "exact_code", "code_execution", "lua_jit" or "rubric".
    std::string_view type_name() const;
    // The kind's name: "Exact", "ExactCode", "CodeExecution", "LuaJit" or "Rubric".
    std::string_view kind_name() const;

    // Reads a parsed value by the manifest rules; errors carry no position.
    static ReadResult<ValidationStrategy> from_json_value(JsonValue value);
    // Adds the member "validation" holding this strategy to `object` (a JSON object under construction).
    WriteResult<void> to_json_value(JsonValue& object) const;

    bool operator==(const ValidationStrategy&) const = default;
};

// The rubric steps as a JSON array of objects with "id", "description" and "outputSchema".
WriteResult<JsonValue> serialize_rubric_steps(const std::vector<RubricStep>& steps);

// Debug rendering: `ExactCode { correct_answer: "x", alternatives: [], tolerance: None, normalize_rules: [] }`.
std::string debug_string(const ValidationStrategy& strategy);

}  // namespace course_model
