// Judged answers: the attempt record and the repository interface the validation service uses.
#pragma once

#include "quorvel_core/calivorn-course-manager/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_course_manager::repository {

struct Attempt {
    std::string id;
    std::string question_id;
    std::string stage_id;
    std::string module_id;
    std::string course_id;
    std::string student_answer;
    bool is_correct = false;
    std::uint32_t attempt_number = 0;
    std::optional<std::uint32_t> time_spent_seconds;
    std::uint32_t hints_used = 0;
    std::optional<std::string> error_type;
    std::vector<std::string> error_tags;
    std::string timestamp;

    // Compact JSON with the camelCase keys in field order, as the front end receives it.
    std::string write_json() const;
    bool operator==(const Attempt&) const = default;
};

class AttemptRepository {
public:
    virtual ~AttemptRepository() = default;

    // Stores the attempt; a row with the same id is replaced whole.
    virtual CmStatus save(const Attempt& attempt) = 0;
    // A question's attempts within one course (two courses may use the same question id); oldest first.
    virtual CmResult<std::vector<Attempt>> list_by_question(std::string_view course_id,
                                                            std::string_view question_id) = 0;
    // Oldest first.
    virtual CmResult<std::vector<Attempt>> list_by_course(std::string_view course_id) = 0;
    virtual CmResult<std::optional<Attempt>> latest_by_question(std::string_view course_id,
                                                                std::string_view question_id) = 0;
    virtual CmResult<std::int64_t> count_by_question(std::string_view course_id, std::string_view question_id) = 0;
    virtual CmStatus delete_by_course(std::string_view course_id) = 0;
};

}  // namespace calivorn_course_manager::repository
