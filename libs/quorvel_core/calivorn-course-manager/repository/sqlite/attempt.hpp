// The `attempts` table.
#pragma once

#include "quorvel_core/calivorn-course-manager/repository/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/assignment_pace.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/connection.hpp"

#include <filesystem>
#include <memory>

namespace calivorn_course_manager::repository::sqlite {

class SqliteAttemptRepository final : public AttemptRepository {
public:
    // Opens its own connection to the database file and creates the table and its indexes when missing.
    // Failures are the Sqlite variant.
    static CmResult<std::shared_ptr<SqliteAttemptRepository>> open(const std::filesystem::path& db_path);

    explicit SqliteAttemptRepository(Connection conn) : conn_(std::move(conn)) {}

    CmStatus save(const Attempt& attempt) override;
    CmResult<std::vector<Attempt>> list_by_question(std::string_view course_id, std::string_view question_id) override;
    CmResult<std::vector<Attempt>> list_by_course(std::string_view course_id) override;
    CmResult<std::optional<Attempt>> latest_by_question(std::string_view course_id,
                                                        std::string_view question_id) override;
    CmResult<std::int64_t> count_by_question(std::string_view course_id, std::string_view question_id) override;
    CmStatus delete_by_course(std::string_view course_id) override;

    // The course that holds a question, for a caller that knows only the question: the one stored course
    // whose manifest has it; among several, the one answered last; none when nothing names it.
    CmResult<std::optional<std::string>> course_of_question(std::string_view question_id);

    // Gives attempts stored without a course (by older versions) the course that holds their question;
    // those no course holds are tried again once the stored courses have changed. Start-up runs it in
    // the background: it works on a connection of its own in short transactions (`pace`), so that the
    // repositories' operations go on meanwhile.
    CmStatus assign_unscoped(const AssignmentPace& pace = {});

private:
    friend struct LockedConnectionTestAccess;
    LockedConnection conn_;
};

}  // namespace calivorn_course_manager::repository::sqlite
