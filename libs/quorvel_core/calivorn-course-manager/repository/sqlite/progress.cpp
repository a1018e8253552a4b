/*
 * Keeps a course's position, completed ids and attempt counters in one row of the SQLite
 * `progress` table, with the two id lists stored as JSON text. The public methods other than open
 * do their work inside conn_.with, which lends them the connection under the repository's lock;
 * the helpers take that connection and rely on the lock being held. Rows are read through
 * progress_from_row, and SQL errors in these methods become Validation or NotFound before they
 * leave. get_or_create has to come first for a course: without a record the adds fail, and the
 * other writes change nothing.
 */
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

#include "quorvel_core/calivorn-course-manager/millis_text.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/statement.hpp"

#include <algorithm>

namespace calivorn_course_manager::repository::sqlite {

namespace {

// Run at every open. An existing table is left as it is, so a column added here does not reach
// database files that already have the table.
constexpr const char* create_progress = R"sql(
CREATE TABLE IF NOT EXISTS progress (
    course_id TEXT PRIMARY KEY,
    current_module_id TEXT,
    current_stage_id TEXT,
    completed_stages TEXT NOT NULL DEFAULT '[]',
    completed_questions TEXT NOT NULL DEFAULT '[]',
    total_stages INTEGER NOT NULL DEFAULT 0,
    total_attempts INTEGER NOT NULL DEFAULT 0,
    correct_attempts INTEGER NOT NULL DEFAULT 0,
    last_accessed_at TEXT
)
)sql";

constexpr const char* select_progress =
    "SELECT course_id, current_module_id, current_stage_id, completed_stages, completed_questions, "
    "total_stages, total_attempts, correct_attempts, last_accessed_at FROM progress WHERE course_id = ?1";

// The fixed values must agree with a default CourseProgress, because get_or_create returns one
// built in memory and does not read the new row back.
constexpr const char* insert_progress =
    "INSERT INTO progress (course_id, current_module_id, current_stage_id, completed_stages, "
    "completed_questions, total_stages, total_attempts, correct_attempts, last_accessed_at) "
    "VALUES (?1, NULL, NULL, '[]', '[]', ?2, 0, 0, NULL)";

// One of the two id-list columns.
struct ListColumn {
    const char* select;
    const char* update;
};

// Both pairs must number their parameters alike, since add_to_list binds by position: the select
// takes the course as ?1, the update takes the list as ?1 and the course as ?2.
constexpr ListColumn stage_list{"SELECT completed_stages FROM progress WHERE course_id = ?1",
                                "UPDATE progress SET completed_stages = ?1 WHERE course_id = ?2"};
constexpr ListColumn question_list{"SELECT completed_questions FROM progress WHERE course_id = ?1",
                                   "UPDATE progress SET completed_questions = ?1 WHERE course_id = ?2"};

// Columns by position, in the order of `select_progress`.
SqlResult<CourseProgress> progress_from_row(const Statement& s) {
    CourseProgress p;
    p.course_id = QV_TRY(s.text(0));
    p.current_module_id = QV_TRY(s.optional_text(1));
    p.current_stage_id = QV_TRY(s.optional_text(2));
    // Text that is not a JSON array of strings reads as an empty list, so one damaged list does
    // not make the record unreadable. A value that is not text at all still fails in s.text.
    p.completed_stages = decode_string_list(QV_TRY(s.text(3))).value_or(std::vector<std::string>{});
    p.completed_questions = decode_string_list(QV_TRY(s.text(4))).value_or(std::vector<std::string>{});
    p.stats.total_stages = QV_TRY(s.u32(5));
    p.stats.total_attempts = QV_TRY(s.u32(6));
    p.stats.correct_attempts = QV_TRY(s.u32(7));
    p.last_accessed_at = QV_TRY(s.optional_text(8));
    // Derived from the list and not stored, so the two cannot disagree: ["s1","s2"] gives 2.
    p.stats.completed_stages = static_cast<std::uint32_t>(p.completed_stages.size());
    return p;
}

SqlResult<std::optional<CourseProgress>> read_progress(const Connection& conn, std::string_view course_id) {
    return query_first(conn, select_progress, {course_id}, progress_from_row);
}

// Appends `id` to one list column unless it is there, writes the list back and re-reads the record.
CmResult<CourseProgress> add_to_list(const Connection& conn, const ListColumn& column, std::string_view course_id,
                                     std::string_view id) {
    // A course without a record ends here. For "nope" the message becomes "Course not found: nope:
    // Query returned no rows".
    auto stored = query_one(conn, column.select, {course_id}, first_text);
    if (!stored) {
        return qv::fail(CourseManagerError::NotFound{std::string(course_id) + ": " + stored.error().message});
    }
    // Undecodable text counts as empty and is overwritten below: "oops" with s9 added is stored as
    // ["s9"].
    std::vector<std::string> list = decode_string_list(*stored).value_or(std::vector<std::string>{});
    // Ids compare exactly and keep the place of their first addition: with s1 and s2 stored,
    // adding s1 changes nothing, while S1 goes to the end. The list is written back in either
    // case.
    if (std::find(list.begin(), list.end(), id) == list.end()) list.emplace_back(id);
    auto text = encode_string_list(list);
    if (!text) return qv::fail(CourseManagerError::Validation{text.error()});
    auto updated = run(conn, column.update, {*text, course_id});
    if (!updated) return qv::fail(validation(updated.error()));
    auto record = read_progress(conn, course_id);
    if (!record) return qv::fail(validation(record.error()));
    // The select above found the row, so an empty result means it went away in between; that is
    // reported as an error.
    if (!*record) return qv::fail(validation(no_rows_error()));
    return std::move(**record);
}

}  // namespace

CmResult<std::shared_ptr<SqliteProgressRepository>> SqliteProgressRepository::open(
    const std::filesystem::path& db_path) {
    Connection conn = QV_TRY(Connection::open(db_path));
    // The table must exist before the repository is handed out, because its methods query it
    // without checking.
    QV_CHECK(conn.execute_batch(create_progress));
    return std::make_shared<SqliteProgressRepository>(std::move(conn));
}

CmResult<CourseProgress> SqliteProgressRepository::get_or_create(std::string_view course_id,
                                                                 std::uint32_t total_stages) {
    return conn_.with([&](Connection& conn) -> CmResult<CourseProgress> {
        // The inner lambda gives QV_TRY and QV_CHECK a place to return an SQL error to, so that
        // one map_error below converts the errors of both statements.
        auto result = [&]() -> SqlResult<CourseProgress> {
            // A stored record wins and total_stages is then ignored: a course created with 12 and
            // asked for again with 99 keeps 12.
            if (auto stored = QV_TRY(read_progress(conn, course_id))) return std::move(*stored);
            QV_CHECK(run(conn, insert_progress, {Param::stored("course_id", course_id), total_stages}));
            CourseProgress fresh;
            fresh.course_id = std::string(course_id);
            fresh.stats.total_stages = total_stages;
            return fresh;
        }();
        return std::move(result).map_error(validation);
    });
}

CmResult<CourseProgress> SqliteProgressRepository::add_completed_stage(std::string_view course_id,
                                                                       std::string_view stage_id) {
    // add_to_list reads the list, extends it and writes it back in separate statements, so all of
    // it must stay within one lock. Otherwise two threads could extend the same old list and one
    // id would be lost.
    return conn_.with([&](Connection& conn) { return add_to_list(conn, stage_list, course_id, stage_id); });
}

CmResult<CourseProgress> SqliteProgressRepository::add_completed_question(std::string_view course_id,
                                                                          std::string_view question_id) {
    return conn_.with([&](Connection& conn) { return add_to_list(conn, question_list, course_id, question_id); });
}

CmStatus SqliteProgressRepository::record_attempt(std::string_view course_id, bool is_correct) {
    return conn_.with([&](Connection& conn) -> CmStatus {
        // SQLite does the adding, so no earlier read is needed. is_correct counts as 1 or 0:
        // false, true, true gives 3 attempts with 2 correct. An update that matches no row is not
        // an error.
        return run(conn,
                   "UPDATE progress SET total_attempts = total_attempts + 1, "
                   "correct_attempts = correct_attempts + ?1 WHERE course_id = ?2",
                   {is_correct, course_id})
            .map_error(validation);
    });
}

CmStatus SqliteProgressRepository::set_current_position(std::string_view course_id, std::string_view module_id,
                                                        std::string_view stage_id) {
    return conn_.with([&](Connection& conn) -> CmStatus {
        // The position and the access time change in one statement, so they cannot get out of
        // step. No other statement here sets last_accessed_at to a time; it is NULL until the
        // first call.
        return run(conn,
                   "UPDATE progress SET current_module_id = ?1, current_stage_id = ?2, last_accessed_at = ?3 "
                   "WHERE course_id = ?4",
                   {Param::stored("current_module_id", module_id), Param::stored("current_stage_id", stage_id),
                    now_millis_text(), course_id})
            .map_error(validation);
    });
}

CmResult<std::optional<CourseProgress>> SqliteProgressRepository::get(std::string_view course_id) {
    return conn_.with([&](Connection& conn) -> CmResult<std::optional<CourseProgress>> {
        // No row gives an empty optional; an error means the query failed or the row could not be
        // read.
        return read_progress(conn, course_id).map_error(validation);
    });
}

CmStatus SqliteProgressRepository::delete_(std::string_view course_id) {
    return conn_.with([&](Connection& conn) -> CmStatus {
        return run(conn, "DELETE FROM progress WHERE course_id = ?1", {course_id}).map_error(validation);
    });
}

}  // namespace calivorn_course_manager::repository::sqlite
