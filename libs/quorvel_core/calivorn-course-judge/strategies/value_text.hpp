// Values as the answer's language writes them, for the learner's feedback.
#pragma once

#include "quorvel_core/calivorn-course-judge/validator.hpp"

#include <string>

namespace calivorn_course_judge::strategies {

enum class Language { Matlab, Python, C };

// 10, 2.5, [1 2 3] / [1, 2, 3] / {1, 2, 3}, [1 2; 3 4], 'text' / "text", true / True, NaN / nan / NAN.
// Arrays held as {"shape", "data"} are written nested, complex numbers held as {"real", "imag"} as the
// language writes them; long lists are cut after ten items with "…".
std::string value_as_written(const JsonValue& value, Language language);

}  // namespace calivorn_course_judge::strategies
