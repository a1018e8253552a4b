// Course-health reports written by the headless grader, read below the working folder.
#pragma once

#include "host/host.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_self_teaching_lib::commands::course_health {

// A question that the execution engine cannot judge.
struct KnownIssue {
    std::string question_id;
    std::string engine_limitation;
    std::string known_issue;
    bool skip = false;
};

// The counts of one course's first usable report.
struct CourseHealthSummary {
    std::string course_id;
    std::uint64_t total = 0;
    std::uint64_t passed = 0;
    std::uint64_t failed = 0;
    std::uint64_t skipped = 0;
    std::uint64_t known_engine_limitations = 0;
    std::optional<std::string> generated_at;
    std::vector<KnownIssue> known_issues;
};

// The report roots, in the order they are tried, below a working folder ("" for the current one).
std::vector<std::filesystem::path> report_roots(const std::filesystem::path& working_dir);

// The known issues of a parsed report: cases with a text engineLimitation and a non-empty questionId.
std::vector<KnownIssue> known_issues_of(const nlohmann::json& report);
CourseHealthSummary summary_of(std::string course_id, const nlohmann::json& report);

std::string to_json(const std::vector<KnownIssue>& issues);
std::string to_json(const std::vector<CourseHealthSummary>& summaries);

// The commands, relative to the current working folder.
host::Outcome get_known_issues(std::string_view course_id);
host::Outcome get_course_health_summary();

// The same below another working folder.
host::Outcome get_known_issues_in(const std::filesystem::path& working_dir, std::string_view course_id);
host::Outcome get_course_health_summary_in(const std::filesystem::path& working_dir);

}  // namespace calivorn_self_teaching_lib::commands::course_health
