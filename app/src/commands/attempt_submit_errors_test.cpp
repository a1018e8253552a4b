/*
 * Compares, as whole strings, the JSON that write_submit_error gives for one course manager error
 * after another, so key order and spacing are pinned along with the values.
 */
#include "commands/attempt_submit.hpp"

#include "quorvel_core/calivorn-course-manager/error.hpp"

#include <gtest/gtest.h>

namespace calivorn_self_teaching_lib::commands::attempt {
namespace {

TEST(SubmitAttemptErrors, KindsByCourseManagerError) {
    using E = calivorn_course_manager::CourseManagerError;
    calivorn_course_execution::code_guard::GuardReport report;
    // One finding goes into each list. The expected text has both in a single violations array,
    // py-os from blocked before py-w from warnings.
    report.blocked.push_back({"py-os", calivorn_course_execution::code_guard::GuardSeverity::Block, 2, "import os", "no"});
    report.warnings.push_back({"py-w", calivorn_course_execution::code_guard::GuardSeverity::Warn, 3, "x", "careful"});
    // The CodeExecution rows show how its text decides the kind. "run TIMED OUT" matches only
    // after lower-casing and "Interrupted" contains "interrupt", so both become timeouts; "Boom"
    // holds none of the words and stays an engine error.
    const std::vector<std::pair<E, std::string>> cases = {
        {E::Io{calivorn_course_manager::IoError(std::make_error_code(std::errc::io_error), "disk")},
         R"({"kind":"engine","message":"io: disk","recoverable":true})"},
        {E::Matlab{"bad"}, R"({"kind":"user_code","message":"bad","stderr":"","line":null})"},
        {E::CodeExecution{"run TIMED OUT"}, R"({"kind":"timeout","limit_ms":30000})"},
        {E::CodeExecution{"Interrupted"}, R"({"kind":"timeout","limit_ms":30000})"},
        {E::CodeExecution{"Boom"}, R"({"kind":"engine","message":"Boom","recoverable":true})"},
        {E::SecurityBlocked{report},
         R"({"kind":"security_blocked","violations":[{"rule_id":"py-os","severity":"block","line":2,"snippet":"import os","message":"no"},)"
         R"({"rule_id":"py-w","severity":"warn","line":3,"snippet":"x","message":"careful"}]})"},
        {E::MissingCodeValidation{}, R"({"kind":"internal","message":"Code validation config missing"})"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(write_submit_error(error), text);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::attempt
