// The `progress` table: one record per course.
#pragma once

#include "quorvel_core/calivorn-course-manager/repository/progress.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/connection.hpp"

#include <filesystem>
#include <memory>

namespace calivorn_course_manager::repository::sqlite {

class SqliteProgressRepository final : public ProgressRepository {
public:
    // Opens its own connection to the database file and creates the table when missing.
    // Failures are the Sqlite variant.
    static CmResult<std::shared_ptr<SqliteProgressRepository>> open(const std::filesystem::path& db_path);

    explicit SqliteProgressRepository(Connection conn) : conn_(std::move(conn)) {}

    CmResult<CourseProgress> get_or_create(std::string_view course_id, std::uint32_t total_stages) override;
    // Fails with NotFound when the course has no record.
    CmResult<CourseProgress> add_completed_stage(std::string_view course_id, std::string_view stage_id) override;
    CmResult<CourseProgress> add_completed_question(std::string_view course_id,
                                                    std::string_view question_id) override;
    // A course without a record is left without one.
    CmStatus record_attempt(std::string_view course_id, bool is_correct) override;
    CmStatus set_current_position(std::string_view course_id, std::string_view module_id,
                                  std::string_view stage_id) override;
    CmResult<std::optional<CourseProgress>> get(std::string_view course_id) override;
    CmStatus delete_(std::string_view course_id) override;

private:
    friend struct LockedConnectionTestAccess;
    LockedConnection conn_;
};

}  // namespace calivorn_course_manager::repository::sqlite
