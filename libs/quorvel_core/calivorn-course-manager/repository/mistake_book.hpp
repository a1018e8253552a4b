// The mistake book: one entry per wrongly answered question, and the repository interface.
#pragma once

#include "quorvel_core/calivorn-course-manager/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace course_model {
struct Question;
}

namespace calivorn_course_manager::repository {

struct MistakeBookEntry {
    std::string id;
    std::string course_id;
    std::string question_id;
    std::string question_snapshot_json;
    std::string status;  // "active" or "resolved"
    std::uint32_t review_count = 0;
    std::optional<std::string> scheduled_review_at;
    std::optional<std::string> notes;
    std::string created_at;
    std::string updated_at;

    // Compact JSON with camelCase keys in field order, as the front end receives it.
    std::string write_json() const;
    // The entry for a wrong answer: "mb:<course id>:<question id>", active, never reviewed, created and updated now,
    // with the question written as JSON (empty when writing fails).
    static MistakeBookEntry from_question(std::string_view course_id, const course_model::Question& question);
    bool operator==(const MistakeBookEntry&) const = default;
};

class MistakeBookRepository {
public:
    virtual ~MistakeBookRepository() = default;

    // Stores the entry. An entry already held for the question in the same course keeps its id, review
    // count, schedule, notes and creation time; it takes the new status, snapshot and update time.
    virtual CmStatus upsert(const MistakeBookEntry& entry) = 0;
    virtual CmResult<std::vector<MistakeBookEntry>> list_active() = 0;
    virtual CmResult<std::vector<MistakeBookEntry>> list_due_for_review() = 0;
    // Entries are kept per course and question: two courses may use the same question id.
    virtual CmStatus mark_resolved(std::string_view course_id, std::string_view question_id) = 0;
    virtual CmResult<std::optional<MistakeBookEntry>> get_by_question(std::string_view course_id,
                                                                      std::string_view question_id) = 0;
    virtual CmStatus delete_by_course(std::string_view course_id) = 0;
};

}  // namespace calivorn_course_manager::repository
