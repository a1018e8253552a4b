// The `mistake_book` table.
#pragma once

#include "quorvel_core/calivorn-course-manager/repository/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/assignment_pace.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/connection.hpp"

#include <filesystem>
#include <memory>

namespace calivorn_course_manager::repository::sqlite {

class SqliteMistakeBookRepository final : public MistakeBookRepository {
public:
    // Opens its own connection, creates the table and its status index when missing, and brings a table
    // written by an older version up to date: the `course_id` column added and the table rebuilt with one
    // entry per course and question (it held one per question). Opening failures are the Sqlite variant;
    // a failed rebuild is Validation, and leaves the table as it was.
    static CmResult<std::shared_ptr<SqliteMistakeBookRepository>> open(const std::filesystem::path& db_path);

    explicit SqliteMistakeBookRepository(Connection conn) : conn_(std::move(conn)) {}

    CmStatus upsert(const MistakeBookEntry& entry) override;
    // Active entries of every course, in the database's order.
    CmResult<std::vector<MistakeBookEntry>> list_active() override;
    // Active entries without a schedule or scheduled no later than now.
    CmResult<std::vector<MistakeBookEntry>> list_due_for_review() override;
    // A question without an entry is not an error.
    CmStatus mark_resolved(std::string_view course_id, std::string_view question_id) override;
    CmResult<std::optional<MistakeBookEntry>> get_by_question(std::string_view course_id,
                                                              std::string_view question_id) override;
    CmStatus delete_by_course(std::string_view course_id) override;

    // Gives entries stored without a course (by older versions) the course that holds their question,
    // merging an entry into the course's own entry for the question when it has one (nothing the learner
    // built up is dropped); those no course holds are tried again once the stored courses have changed.
    // Start-up runs it in the background, after the attempts' own, as the attempts' own goes.
    CmStatus assign_unscoped(const AssignmentPace& pace = {});

private:
    friend struct LockedConnectionTestAccess;
    LockedConnection conn_;
};

}  // namespace calivorn_course_manager::repository::sqlite
