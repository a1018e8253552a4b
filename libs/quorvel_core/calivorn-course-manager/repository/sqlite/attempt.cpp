#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"

#include "quorvel_core/calivorn-course-manager/repository/sqlite/statement.hpp"

namespace calivorn_course_manager::repository::sqlite {

namespace {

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

constexpr const char* insert_attempt =
    "INSERT OR REPLACE INTO attempts (id, question_id, stage_id, module_id, course_id, student_answer, "
    "is_correct, attempt_number, time_spent_seconds, hints_used, error_type, error_tags, timestamp) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

// Reads name their columns, so rows map the same whatever the physical column order.
#define QV_ATTEMPT_COLUMNS                                                                                  \
    "SELECT id, question_id, stage_id, module_id, course_id, student_answer, is_correct, attempt_number, " \
    "time_spent_seconds, hints_used, error_type, error_tags, timestamp FROM attempts "

constexpr const char* select_by_question = QV_ATTEMPT_COLUMNS "WHERE question_id = ?1 ORDER BY timestamp ASC";
constexpr const char* select_by_course = QV_ATTEMPT_COLUMNS "WHERE course_id = ?1 ORDER BY timestamp ASC";
constexpr const char* select_latest = QV_ATTEMPT_COLUMNS "WHERE question_id = ?1 ORDER BY timestamp DESC LIMIT 1";

#undef QV_ATTEMPT_COLUMNS

// Column positions of a result row, found by name (ASCII case ignored).
struct AttemptColumns {
    int id, question_id, stage_id, module_id, course_id, student_answer, is_correct, attempt_number,
        time_spent_seconds, hints_used, error_type, error_tags, timestamp;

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

// Fills `a` from the current row; the first failing read decides the error.
SqlStatus attempt_from_row(const Statement& s, const AttemptColumns& c, Attempt& a) {
    // NULL, or text that is no JSON array of strings, is an empty list.
    if (auto tags = QV_TRY(s.optional_text(c.error_tags))) {
        a.error_tags = decode_string_list(*tags).value_or(std::vector<std::string>{});
    }
    a.id = QV_TRY(s.text(c.id));
    a.question_id = QV_TRY(s.text(c.question_id));
    a.stage_id = QV_TRY(s.text(c.stage_id));
    a.module_id = QV_TRY(s.text(c.module_id));
    a.course_id = QV_TRY(s.text(c.course_id));
    a.student_answer = QV_TRY(s.text(c.student_answer));
    a.is_correct = QV_TRY(s.i32(c.is_correct)) != 0;
    a.attempt_number = QV_TRY(s.u32(c.attempt_number));
    a.time_spent_seconds = QV_TRY(s.optional_u32(c.time_spent_seconds));
    a.hints_used = QV_TRY(s.u32(c.hints_used));
    a.error_type = QV_TRY(s.optional_text(c.error_type));
    a.timestamp = QV_TRY(s.text(c.timestamp));
    return {};
}

// Every row, or the first failure; never a partial list.
SqlResult<std::vector<Attempt>> query_attempts(const Connection& conn, const char* sql, std::string_view key) {
    Statement s = QV_TRY(Statement::prepare(conn, sql));
    QV_CHECK(s.bind(1, key));
    AttemptColumns cols(s);
    std::vector<Attempt> out;
    while (QV_TRY(s.step())) QV_CHECK(attempt_from_row(s, cols, out.emplace_back()));
    return out;
}

}  // namespace

CmResult<std::shared_ptr<SqliteAttemptRepository>> SqliteAttemptRepository::open(
    const std::filesystem::path& db_path) {
    Connection conn = QV_TRY(Connection::open(db_path));
    QV_CHECK(conn.execute_batch(create_attempts));
    return std::make_shared<SqliteAttemptRepository>(std::move(conn));
}

CmStatus SqliteAttemptRepository::save(const Attempt& attempt) {
    return conn_.with([&](Connection& conn) -> CmStatus {
        auto tags = encode_string_list(attempt.error_tags);
        if (!tags) return qv::fail(CourseManagerError::Validation{tags.error()});
        auto done = [&]() -> SqlStatus {
            Statement s = QV_TRY(Statement::prepare(conn, insert_attempt));
            QV_CHECK(s.bind(1, attempt.id));
            QV_CHECK(s.bind(2, attempt.question_id));
            QV_CHECK(s.bind(3, attempt.stage_id));
            QV_CHECK(s.bind(4, attempt.module_id));
            QV_CHECK(s.bind(5, attempt.course_id));
            QV_CHECK(s.bind(6, attempt.student_answer));
            QV_CHECK(s.bind(7, std::int64_t{attempt.is_correct ? 1 : 0}));
            QV_CHECK(s.bind(8, std::int64_t{attempt.attempt_number}));
            QV_CHECK(s.bind_optional(9, attempt.time_spent_seconds));
            QV_CHECK(s.bind(10, std::int64_t{attempt.hints_used}));
            QV_CHECK(s.bind_optional(11, attempt.error_type));
            QV_CHECK(s.bind(12, std::string_view(*tags)));
            QV_CHECK(s.bind(13, attempt.timestamp));
            return s.run();
        }();
        if (!done) return qv::fail(validation(done.error()));
        return {};
    });
}

CmResult<std::vector<Attempt>> SqliteAttemptRepository::list_by_question(std::string_view question_id) {
    return conn_.with([&](Connection& conn) -> CmResult<std::vector<Attempt>> {
        return query_attempts(conn, select_by_question, question_id).map_error(validation);
    });
}

CmResult<std::vector<Attempt>> SqliteAttemptRepository::list_by_course(std::string_view course_id) {
    return conn_.with([&](Connection& conn) -> CmResult<std::vector<Attempt>> {
        return query_attempts(conn, select_by_course, course_id).map_error(validation);
    });
}

CmResult<std::optional<Attempt>> SqliteAttemptRepository::latest_by_question(std::string_view question_id) {
    return conn_.with([&](Connection& conn) -> CmResult<std::optional<Attempt>> {
        auto latest = [&]() -> SqlResult<std::optional<Attempt>> {
            Statement s = QV_TRY(Statement::prepare(conn, select_latest));
            QV_CHECK(s.bind(1, question_id));
            std::optional<Attempt> latest;
            if (!QV_TRY(s.step())) return latest;
            QV_CHECK(attempt_from_row(s, AttemptColumns(s), latest.emplace()));
            return latest;
        }();
        return std::move(latest).map_error(validation);
    });
}

CmResult<std::int64_t> SqliteAttemptRepository::count_by_question(std::string_view question_id) {
    return conn_.with([&](Connection& conn) -> CmResult<std::int64_t> {
        auto count = [&]() -> SqlResult<std::int64_t> {
            Statement s = QV_TRY(Statement::prepare(conn, "SELECT COUNT(*) FROM attempts WHERE question_id = ?1"));
            QV_CHECK(s.bind(1, question_id));
            if (!QV_TRY(s.step())) return qv::fail(no_rows_error());
            return s.i64(0);
        }();
        return std::move(count).map_error(validation);
    });
}

CmStatus SqliteAttemptRepository::delete_by_course(std::string_view course_id) {
    return conn_.with([&](Connection& conn) -> CmStatus {
        auto done = [&]() -> SqlStatus {
            Statement s = QV_TRY(Statement::prepare(conn, "DELETE FROM attempts WHERE course_id = ?1"));
            QV_CHECK(s.bind(1, course_id));
            return s.run();
        }();
        return std::move(done).map_error(validation);
    });
}

}  // namespace calivorn_course_manager::repository::sqlite
