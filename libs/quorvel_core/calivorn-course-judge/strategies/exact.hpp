// Judging of exact answers: normalisation by the question's rules, text match and numeric tolerance.
#pragma once

#include "quorvel_core/calivorn-course-judge/validator.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace calivorn_course_judge::strategies {

// Applies the rules in list order; unknown rule names have no effect. No final trim.
std::string normalize_answer(std::string_view text, const std::vector<std::string>& rules);

class ExactValidator final : public Validator {
public:
    JudgeOutcome validate(const Question& question, std::string_view answer) const override;
};

}  // namespace calivorn_course_judge::strategies
