// The AI comparison: a run of transpiled code checked against every expected output, naming the first
// failure.
#pragma once

#include "quorvel_core/calivorn-course-execution/types.hpp"
#include "quorvel_core/calivorn-course-judge/validator.hpp"
#include "quorvel_core/course_model/expected_output.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace calivorn_course_judge::ai::comparator {

struct AiComparison {
    std::vector<JudgeStep> steps;
    bool passed = false;
    std::optional<std::string> error_kind;
};

// Without captured variables, variable entries are read from "results.json" in the work folder.
AiComparison compare_with_expected(const calivorn_course_execution::types::RunOutput& run,
                                   const calivorn_course_execution::types::Variables& variables,
                                   const std::vector<course_model::ExpectedOutput>& expected,
                                   const std::filesystem::path& work_dir);

// Same type and value: integers equal only integers, floating-point numbers only floating-point
// numbers; arrays element by element, objects member by member. Walked without recursion.
bool strict_json_equal(const JsonValue& a, const JsonValue& b);

}  // namespace calivorn_course_judge::ai::comparator
