/*
 * Keeps courses in one SQLite table, with the whole manifest beside the columns that a listing
 * shows. Opening a repository readies the table before the connection goes behind its lock, and
 * the other operations then run one at a time under that lock. Saving fills the columns from the
 * parsed course and stores the manifest text as handed in; nothing here checks that the two agree.
 * Lookups parse the manifest alone, while listings take their fields from the columns and parse
 * the manifest just to count modules.
 */
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"

#include "quorvel_core/calivorn-course-manager/millis_text.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/statement.hpp"

namespace calivorn_course_manager::repository::sqlite {

namespace {

// Has no `created_at` or `author`: open() adds both to new and old tables alike, so every table
// reaches the nine columns the insert names.
constexpr const char* create_courses = R"sql(
CREATE TABLE IF NOT EXISTS courses (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    version TEXT NOT NULL,
    manifest_json TEXT NOT NULL,
    imported_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
)
)sql";

// The column order is what summary_from_row reads by index, so change both together. `imported_at`
// sorts as text, which follows time only while the values have equal length: '999' would sort
// above '1000'.
constexpr const char* select_summaries =
    "SELECT id, title, description, version, manifest_json, imported_at, created_at, author\n"
    "            FROM courses ORDER BY imported_at DESC";

constexpr const char* insert_course =
    "INSERT OR REPLACE INTO courses (id, title, description, version, manifest_json, imported_at, updated_at, "
    "created_at, author) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

// The first column that cannot be read ends the row with an error, and list_courses then returns
// that error instead of a partial list.
SqlResult<CourseSummary> summary_from_row(const Statement& s) {
    CourseSummary c;
    c.id = QV_TRY(s.text(0));
    c.title = QV_TRY(s.text(1));
    c.description = QV_TRY(s.text(2));
    c.version = QV_TRY(s.text(3));
    std::string manifest = QV_TRY(s.text(4));
    c.imported_at = QV_TRY(s.text(5));
    c.created_at = QV_TRY(s.optional_text(6));
    c.author = QV_TRY(s.optional_text(7));
    // A manifest that does not read counts as a course without modules.
    if (auto course = course_model::Course::from_json(manifest)) {
        c.module_count = static_cast<std::uint32_t>(course->modules.size());
    }
    return c;
}

}  // namespace

CmResult<std::shared_ptr<SqliteRepository>> SqliteRepository::open(const std::filesystem::path& db_path) {
    Connection conn = QV_TRY(Connection::open(db_path));
    QV_CHECK(conn.execute_batch(create_courses));
    // Must follow the CREATE above, since ALTER TABLE needs an existing table, and come before any
    // query that names these columns.
    QV_CHECK(ensure_column(conn, "courses", "created_at", "TEXT"));
    QV_CHECK(ensure_column(conn, "courses", "author", "TEXT"));
    return std::make_shared<SqliteRepository>(std::move(conn));
}

CmResult<course_model::Course> SqliteRepository::get_course(std::string_view course_id) {
    return conn_.with([&](Connection& conn) -> CmResult<course_model::Course> {
        auto manifest = query_one(conn, "SELECT manifest_json FROM courses WHERE id = ?1", {course_id}, first_text);
        if (!manifest) {
            return qv::fail(CourseManagerError::NotFound{std::string(course_id) + ": " + manifest.error().message});
        }
        auto course = course_model::Course::from_json(*manifest);
        if (!course) return qv::fail(CourseManagerError::ManifestParse{std::move(course).error()});
        return std::move(course).value();
    });
}

CmResult<std::vector<CourseSummary>> SqliteRepository::list_courses() {
    return conn_.with([&](Connection& conn) -> CmResult<std::vector<CourseSummary>> {
        return query_all(conn, select_summaries, {}, summary_from_row).map_error(validation);
    });
}

CmStatus SqliteRepository::save_course(const course_model::Course& course, std::string_view manifest_json) {
    return conn_.with([&](Connection& conn) -> CmStatus {
        // Read once and bound to both ?6 and ?7, so `imported_at` and `updated_at` are equal after
        // each save.
        std::string now = now_millis_text();
        return run(conn, insert_course,
                   {Param::stored("id", course.id), Param::stored("title", course.title),
                    Param::stored("description", course.description), Param::stored("version", course.version),
                    Param::stored("manifest_json", manifest_json), now, now,
                    Param::stored("created_at", course.created_at), Param::stored("author", course.author)})
            .map_error(validation);
    });
}

CmStatus SqliteRepository::delete_course(std::string_view course_id) {
    return conn_.with([&](Connection& conn) -> CmStatus {
        return run(conn, "DELETE FROM courses WHERE id = ?1", {course_id}).map_error(validation);
    });
}

}  // namespace calivorn_course_manager::repository::sqlite
