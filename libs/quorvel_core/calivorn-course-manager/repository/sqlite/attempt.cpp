/*
 * Keeps attempts in an SQLite table and reads them back as records. `open` makes the table before
 * it builds a repository; after that the queries and writes borrow the one connection through
 * `conn_.with`, bind their parameters by position and turn an SQL failure into a validation error
 * with `map_error(validation)`. Full rows pass through AttemptReader, which checks types and
 * ranges because the table may have been filled by another program. Handing out rows stored
 * without a course is left to a helper that receives the locked connection itself.
 */
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"

#include "quorvel_core/calivorn-course-manager/repository/sqlite/question_owner.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/statement.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/unscoped_rows.hpp"

namespace calivorn_course_manager::repository::sqlite {

namespace {

// Runs at every open. IF NOT EXISTS leaves a table that is already there as it stands, with its
// own column order and constraints, which is why nothing below may rely on this declaration being
// in force. The indexes name question_id and course_id, so opening fails on an existing table
// without those columns.
constexpr const char* create_attempts = R"sql(
CREATE TABLE IF NOT EXISTS attempts (
    id TEXT PRIMARY KEY,
    question_id TEXT NOT NULL,
    stage_id TEXT NOT NULL,
    module_id TEXT NOT NULL,
    course_id TEXT NOT NULL,
    student_answer TEXT NOT NULL,
    is_correct INTEGER NOT NULL,
    attempt_number INTEGER NOT NULL,
    time_spent_seconds INTEGER,
    hints_used INTEGER NOT NULL DEFAULT 0,
    error_type TEXT,
    error_tags TEXT,
    timestamp TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_attempts_question ON attempts(question_id);
CREATE INDEX IF NOT EXISTS idx_attempts_course ON attempts(course_id);
)sql";

// OR REPLACE makes the id decide: saving an id that is already stored drops the old row and
// inserts the new one whole, so no old column value survives. The numbers ?1 to ?13 have to match
// the order of the parameter list in `save`.
constexpr const char* insert_attempt =
    "INSERT OR REPLACE INTO attempts (id, question_id, stage_id, module_id, course_id, student_answer, "
    "is_correct, attempt_number, time_spent_seconds, hints_used, error_type, error_tags, timestamp) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

// Reads name their columns, so rows map the same whatever the physical column order.
#define QV_ATTEMPT_COLUMNS                                                                                  \
    "SELECT id, question_id, stage_id, module_id, course_id, student_answer, is_correct, attempt_number, " \
    "time_spent_seconds, hints_used, error_type, error_tags, timestamp FROM attempts "

// Questions are kept apart by course: two courses may use the same question id.
constexpr const char* select_by_question =
    QV_ATTEMPT_COLUMNS "WHERE course_id = ?1 AND question_id = ?2 ORDER BY timestamp ASC";
// The timestamp column is TEXT and sorts as text. Millisecond texts of equal length sort like
// their numbers, "1700000000100" before "1700000000300"; a shorter "999" would come after both.
// Rows with equal timestamps have no set order.
constexpr const char* select_by_course = QV_ATTEMPT_COLUMNS "WHERE course_id = ?1 ORDER BY timestamp ASC";
// The descending order with LIMIT 1 gives the row that ends the ascending list of the same
// question, unless several rows share the latest timestamp.
constexpr const char* select_latest =
    QV_ATTEMPT_COLUMNS "WHERE course_id = ?1 AND question_id = ?2 ORDER BY timestamp DESC LIMIT 1";

#undef QV_ATTEMPT_COLUMNS

// Column positions of a result row, found by name (ASCII case ignored).
struct AttemptColumns {
    int id, question_id, stage_id, module_id, course_id, student_answer, is_correct, attempt_number,
        time_spent_seconds, hints_used, error_type, error_tags, timestamp;

    // The names are looked up once per query here, not again for each row.
    explicit AttemptColumns(const Statement& s)
        : id(s.column_index("id")),
          question_id(s.column_index("question_id")),
          stage_id(s.column_index("stage_id")),
          module_id(s.column_index("module_id")),
          course_id(s.column_index("course_id")),
          student_answer(s.column_index("student_answer")),
          is_correct(s.column_index("is_correct")),
          attempt_number(s.column_index("attempt_number")),
          time_spent_seconds(s.column_index("time_spent_seconds")),
          hints_used(s.column_index("hints_used")),
          error_type(s.column_index("error_type")),
          error_tags(s.column_index("error_tags")),
          timestamp(s.column_index("timestamp")) {}
};

// Reads rows into attempts, finding the columns by name at the first row; the first failing read decides
// the error.
class AttemptReader {
public:
    SqlResult<Attempt> operator()(const Statement& s) {
        // The positions belong to the statement seen first, so a reader must not be used for a
        // second query. The callers below pass a new AttemptReader{} each time.
        if (!columns_) columns_.emplace(s);
        const AttemptColumns& c = *columns_;
        Attempt a;
        // NULL, or text that is no JSON array of strings, is an empty list.
        if (auto tags = QV_TRY(s.optional_text(c.error_tags))) {
            // Only the content is forgiven. The text '[1,2]' becomes an empty list, but an integer
            // 7 in the column is not text and has already ended the read with an error.
            a.error_tags = decode_string_list(*tags).value_or(std::vector<std::string>{});
        }
        // The tags were read before this, so in a row where both the tags and the id have a wrong
        // type, the error names error_tags.
        a.id = QV_TRY(s.text(c.id));
        a.question_id = QV_TRY(s.text(c.question_id));
        a.stage_id = QV_TRY(s.text(c.stage_id));
        a.module_id = QV_TRY(s.text(c.module_id));
        a.course_id = QV_TRY(s.text(c.course_id));
        a.student_answer = QV_TRY(s.text(c.student_answer));
        // Any nonzero value counts as correct, so 2 reads as true. The value still has to fit 32
        // signed bits: 2147483648 is an error, not true.
        a.is_correct = QV_TRY(s.i32(c.is_correct)) != 0;
        // SQLite integers have 64 bits, so the range is checked instead of cut off: 4294967295 is
        // the largest value that reads, while -1 and 4294967296 fail the row.
        a.attempt_number = QV_TRY(s.u32(c.attempt_number));
        a.time_spent_seconds = QV_TRY(s.optional_u32(c.time_spent_seconds));
        a.hints_used = QV_TRY(s.u32(c.hints_used));
        a.error_type = QV_TRY(s.optional_text(c.error_type));
        a.timestamp = QV_TRY(s.text(c.timestamp));
        return a;
    }

private:
    std::optional<AttemptColumns> columns_;
};

}  // namespace

CmResult<std::shared_ptr<SqliteAttemptRepository>> SqliteAttemptRepository::open(
    const std::filesystem::path& db_path) {
    Connection conn = QV_TRY(Connection::open(db_path));
    // Done before the repository exists, so a caller never receives one whose table could not be
    // created. Errors up to here are passed on without the mapping to validation that the
    // operations use.
    QV_CHECK(conn.execute_batch(create_attempts));
    return std::make_shared<SqliteAttemptRepository>(std::move(conn));
}

CmStatus SqliteAttemptRepository::save(const Attempt& attempt) {
    return conn_.with([&](Connection& conn) -> CmStatus {
        // Encoded before the statement runs, so a tag that is not valid UTF-8 ends the save with
        // nothing written and any row of the same id untouched.
        auto tags = encode_string_list(attempt.error_tags);
        if (!tags) return qv::fail(CourseManagerError::Validation{tags.error()});
        // The thirteen values bind by position, so their order must follow ?1 to ?13. An empty tag
        // list is stored as the text "[]", not as NULL.
        return run(conn, insert_attempt,
                   {Param::stored("id", attempt.id), Param::stored("question_id", attempt.question_id),
                    Param::stored("stage_id", attempt.stage_id), Param::stored("module_id", attempt.module_id),
                    Param::stored("course_id", attempt.course_id),
                    Param::stored("student_answer", attempt.student_answer), attempt.is_correct,
                    attempt.attempt_number, attempt.time_spent_seconds, attempt.hints_used,
                    Param::stored("error_type", attempt.error_type), *tags,
                    Param::stored("timestamp", attempt.timestamp)})
            .map_error(validation);
    });
}

CmResult<std::vector<Attempt>> SqliteAttemptRepository::list_by_question(std::string_view course_id,
                                                                         std::string_view question_id) {
    return conn_.with([&](Connection& conn) -> CmResult<std::vector<Attempt>> {
        // A row that cannot be read fails the whole call; the rows before it are not returned as a
        // partial list.
        return query_all(conn, select_by_question, {course_id, question_id}, AttemptReader{}).map_error(validation);
    });
}

CmResult<std::vector<Attempt>> SqliteAttemptRepository::list_by_course(std::string_view course_id) {
    return conn_.with([&](Connection& conn) -> CmResult<std::vector<Attempt>> {
        return query_all(conn, select_by_course, {course_id}, AttemptReader{}).map_error(validation);
    });
}

CmResult<std::optional<Attempt>> SqliteAttemptRepository::latest_by_question(std::string_view course_id,
                                                                             std::string_view question_id) {
    return conn_.with([&](Connection& conn) -> CmResult<std::optional<Attempt>> {
        // No matching row is a success with an empty optional. Only the newest row is read, so an
        // unreadable older one goes unnoticed here although it would fail `list_by_question`.
        return query_first(conn, select_latest, {course_id, question_id}, AttemptReader{}).map_error(validation);
    });
}

CmResult<std::int64_t> SqliteAttemptRepository::count_by_question(std::string_view course_id,
                                                                  std::string_view question_id) {
    return conn_.with([&](Connection& conn) -> CmResult<std::int64_t> {
        // COUNT gives one row even when nothing matches, so an unknown question yields 0 and not
        // an error. No column is decoded, so rows that AttemptReader would reject are counted too.
        return query_one(conn, "SELECT COUNT(*) FROM attempts WHERE course_id = ?1 AND question_id = ?2",
                         {course_id, question_id}, first_i64)
            .map_error(validation);
    });
}

CmStatus SqliteAttemptRepository::assign_unscoped(const AssignmentPace& pace) {
    // The locked connection itself is passed on, not borrowed with `with` around the call, so that
    // it is not held for the whole of the work.
    return assign_unscoped_rows_beside(conn_, ScopedTable::attempts, pace);
}

CmResult<std::optional<std::string>> SqliteAttemptRepository::course_of_question(std::string_view question_id) {
    return conn_.with([&](Connection& conn) -> CmResult<std::optional<std::string>> {
        return owning_course(conn, question_id).map_error(validation);
    });
}

CmStatus SqliteAttemptRepository::delete_by_course(std::string_view course_id) {
    return conn_.with([&](Connection& conn) -> CmStatus {
        // Matching no row is a success, so the call can be repeated. It touches attempts only: the
        // progress and mistake book repositories have their own deletion by course.
        return run(conn, "DELETE FROM attempts WHERE course_id = ?1", {course_id}).map_error(validation);
    });
}

}  // namespace calivorn_course_manager::repository::sqlite
