// Per-course progress: the record and the repository interface the validation service uses.
#pragma once

#include "quorvel_core/calivorn-course-manager/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_course_manager::repository {

struct ProgressStats {
    std::uint32_t total_stages = 0;
    std::uint32_t completed_stages = 0;  // entries of CourseProgress::completed_stages when read
    std::uint32_t total_attempts = 0;
    std::uint32_t correct_attempts = 0;

    bool operator==(const ProgressStats&) const = default;
};

struct CourseProgress {
    std::string course_id;
    std::optional<std::string> current_module_id;
    std::optional<std::string> current_stage_id;
    std::vector<std::string> completed_stages;
    std::vector<std::string> completed_questions;
    ProgressStats stats;
    std::optional<std::string> last_accessed_at;

    // Compact JSON with camelCase keys, as the front end receives it.
    std::string write_json() const;
    bool operator==(const CourseProgress&) const = default;
};

class ProgressRepository {
public:
    virtual ~ProgressRepository() = default;

    // The stored record, or a fresh one stored with `total_stages`.
    virtual CmResult<CourseProgress> get_or_create(std::string_view course_id, std::uint32_t total_stages) = 0;
    virtual CmResult<CourseProgress> add_completed_stage(std::string_view course_id, std::string_view stage_id) = 0;
    virtual CmResult<CourseProgress> add_completed_question(std::string_view course_id,
                                                            std::string_view question_id) = 0;
    virtual CmStatus record_attempt(std::string_view course_id, bool is_correct) = 0;
    virtual CmStatus set_current_position(std::string_view course_id, std::string_view module_id,
                                          std::string_view stage_id) = 0;
    virtual CmResult<std::optional<CourseProgress>> get(std::string_view course_id) = 0;
    // Removes the course's record (`delete` is a keyword).
    virtual CmStatus delete_(std::string_view course_id) = 0;
};

}  // namespace calivorn_course_manager::repository
