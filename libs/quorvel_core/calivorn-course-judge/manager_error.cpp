// The judge's errors in the course manager's kinds; the texts start with a lower-case word.
#include "quorvel_core/calivorn-course-judge/validator.hpp"
#include "quorvel_core/calivorn-course-manager/error.hpp"

#include <fmt/format.h>

namespace calivorn_course_manager {

// Keeps the kind where the manager has a matching one and folds the rest into Validation. The
// input is const, so texts and the guard report are copied and the judge's error stays usable.
CourseManagerError CourseManagerError::from_judge_error(const calivorn_course_judge::JudgeError& error) {
    using J = calivorn_course_judge::JudgeError;
    // std::visit needs an overload for every alternative, so a new judge error kind has to be
    // given its mapping here.
    struct Visitor {
        CourseManagerError operator()(const J::NoValidator& e) const {
            // Built from the kind rather than from to_string(), whose capitalised sentence would
            // follow the manager's "Validation failed: " prefix.
            return Validation{fmt::format("no validator registered for strategy: {}",
                                          calivorn_course_judge::kind_name(e.kind))};
        }
        CourseManagerError operator()(const J::ValidationFailed& e) const { return Validation{e.text}; }
        CourseManagerError operator()(const J::AssetNotFound& e) const { return AssetNotFound{e.text}; }
        CourseManagerError operator()(const J::CodeExecution& e) const { return CodeExecution{e.text}; }
        CourseManagerError operator()(const J::Io& e) const { return Io{IoError(e.code, e.message)}; }
        CourseManagerError operator()(const J::FeatureNotEnabled& e) const {
            return Validation{"feature not enabled: " + e.text};
        }
        CourseManagerError operator()(const J::SecurityBlocked& e) const { return SecurityBlocked{e.report}; }
    };
    return std::visit(Visitor{}, error.value);
}

}  // namespace calivorn_course_manager
