// The `courses` table: each imported course with its whole manifest text.
#pragma once

#include "quorvel_core/calivorn-course-manager/repository/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/connection.hpp"
#include "quorvel_core/course_model/course.hpp"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace calivorn_course_manager::repository::sqlite {

class SqliteRepository {
public:
    // Opens its own connection, creates the table when missing and adds the `created_at` and `author`
    // columns to a table written before they existed. A failing connection or table statement is the
    // Sqlite variant; a failing column migration is Validation.
    static CmResult<std::shared_ptr<SqliteRepository>> open(const std::filesystem::path& db_path);

    explicit SqliteRepository(Connection conn) : conn_(std::move(conn)) {}

    // The course read from its stored manifest. A missing row or any query failure is NotFound
    // ("<id>: <SQLite text>"); a manifest that does not read is ManifestParse.
    CmResult<course_model::Course> get_course(std::string_view course_id);
    // Newest import first. A stored manifest that does not read lists with no modules.
    CmResult<std::vector<CourseSummary>> list_courses();
    // Stores the course's display fields next to the manifest text, which is kept unchanged; a course
    // saved again is replaced whole with the new import time.
    CmStatus save_course(const course_model::Course& course, std::string_view manifest_json);
    // Deleting a course that is not stored succeeds.
    CmStatus delete_course(std::string_view course_id);

private:
    friend struct LockedConnectionTestAccess;
    LockedConnection conn_;
};

}  // namespace calivorn_course_manager::repository::sqlite
