/*
 * Turns SQL text and positional parameters into prepared statements, steps them, and reads columns
 * back under strict type checks. A statement is prepared, bound and stepped, and its columns are
 * read only while step has just returned true. Failures come back as SqliteError values, built
 * either from the connection's last error or from a check made here. Stored text is held to the
 * same UTF-8 rule when bound as when read, so both sides agree on what a column may hold.
 */
#include "quorvel_core/calivorn-course-manager/repository/sqlite/statement.hpp"

#include "common/json/record.hpp"

#include <fmt/format.h>

#include <limits>

namespace calivorn_course_manager::repository::sqlite {

// Carries SQLITE_DONE because the query itself ended normally; the connection holds no error to
// report.
SqliteError no_rows_error() {
    return SqliteError{SQLITE_DONE, std::string(no_rows_text)};
}

// Checks every string before serialising, so one invalid string refuses the whole list. An empty
// list passes.
qv::Result<std::string, std::string> encode_string_list(const std::vector<std::string>& list) {
    for (const std::string& s : list) {
        if (!qv::text::is_valid_utf8(s)) return qv::fail(std::string("cannot write text that is not valid UTF-8 as JSON"));
    }
    return qv::json::to_text_of(list);
}

std::optional<std::vector<std::string>> decode_string_list(std::string_view text) {
    // Only this exact spelling skips the parser; "[ ]" still goes through it.
    if (text == "[]") return std::vector<std::string>{};
    auto list = qv::json::from_text<std::vector<std::string>>(text);
    if (!list) return std::nullopt;
    return std::move(list).value();
}

SqlResult<Statement> Statement::prepare(const Connection& conn, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed, so the view need not end in a zero byte. With no tail pointer, only
    // the first statement in the text is compiled.
    int rc = sqlite3_prepare_v2(conn.handle(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        // On failure SQLite leaves stmt null, and finalising null does nothing.
        sqlite3_finalize(stmt);
        return qv::fail(conn.last_error());
    }
    return Statement(conn.handle(), stmt, !conn.background());
}

SqlResult<Statement> Statement::prepare(const Connection& conn, std::string_view sql, Params params) {
    Statement s = QV_TRY(prepare(conn, sql));
    int index = 1;
    // Parameters count from 1. A failed bind returns at once, and the destructor of s finalises
    // the statement.
    for (const Param& p : params) QV_CHECK(s.bind(index++, p));
    return s;
}

Param Param::stored(std::string_view column, std::string_view text) {
    Param p(text);
    // Both the column name and the text are views, so their owners must outlive the bind.
    p.column_ = column;
    p.stored_ = true;
    return p;
}

Param Param::stored(std::string_view column, const std::string& text) {
    return stored(column, std::string_view(text));
}

Param Param::stored(std::string_view column, const std::optional<std::string>& text) {
    // An absent value becomes a plain NULL, which has no text to check and needs no column name.
    return text ? stored(column, std::string_view(*text)) : Param(std::nullopt);
}

// Nulls the source's statement so that only one of the two objects finalises it.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), command_(other.command_) {}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

SqlStatus Statement::check_bind(int rc) {
    if (rc == SQLITE_OK) return {};
    // The code and message describe the connection's latest call, so they are read before any
    // other call on db_.
    return qv::fail(SqliteError{sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)});
}

SqlStatus Statement::bind(int index, const Param& value) {
    switch (value.kind_) {
        case Param::Kind::null: return check_bind(sqlite3_bind_null(stmt_, index));
        case Param::Kind::integer: return check_bind(sqlite3_bind_int64(stmt_, index, value.integer_));
        case Param::Kind::text: break;
    }
    // Lookup keys skip this check. A refused text never reaches SQLite.
    if (value.stored_ && !qv::text::is_valid_utf8(value.text_)) {
        return qv::fail(SqliteError{SQLITE_MISMATCH, fmt::format("column {}: text is not valid UTF-8", value.column_)});
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the text may go away after this call.
    return check_bind(
        sqlite3_bind_text64(stmt_, index, value.text_.data(), value.text_.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

SqlResult<bool> Statement::step() {
    // Counts a command connection's write for the length of this one step; reads and background
    // statements are not counted.
    CommandWrite counted(command_ && !sqlite3_stmt_readonly(stmt_));
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return qv::fail(SqliteError{sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)});
}

SqlStatus Statement::run() {
    for (;;) {
        bool row = QV_TRY(step());
        if (!row) return {};
    }
}

SqlStatus Statement::run_again(Params params) {
    // SQLite refuses to bind a statement that was stepped and not reset. The result is ignored
    // because reset only repeats the previous step's error.
    sqlite3_reset(stmt_);
    // Parameters that a shorter list leaves out become NULL instead of keeping the last run's
    // values.
    sqlite3_clear_bindings(stmt_);
    int index = 1;
    for (const Param& p : params) QV_CHECK(bind(index++, p));
    return run();
}

SqlStatus run(const Connection& conn, std::string_view sql, Params params) {
    Statement s = QV_TRY(Statement::prepare(conn, sql, params));
    return s.run();
}

// With duplicate names the first column wins. The readers accept -1 and turn it into a "no such
// column" error, so callers can pass the result straight on.
int Statement::column_index(std::string_view name) const {
    int n = sqlite3_column_count(stmt_);
    for (int k = 0; k < n; ++k) {
        const char* col = sqlite3_column_name(stmt_, k);
        if (col && sqlite3_stricmp(col, std::string(name).c_str()) == 0) return k;
    }
    return -1;
}

SqliteError Statement::column_error(int col, std::string_view what) const {
    // Without a name the number stands in, as in "column -1: no such column".
    const char* name = col >= 0 ? sqlite3_column_name(stmt_, col) : nullptr;
    return SqliteError{SQLITE_MISMATCH, fmt::format("column {}: {}", name ? name : std::to_string(col), what)};
}

namespace {

std::string_view storage_class(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "INTEGER";
        case SQLITE_FLOAT: return "REAL";
        case SQLITE_TEXT: return "TEXT";
        case SQLITE_BLOB: return "BLOB";
        default: return "NULL";
    }
}

}  // namespace

// The caller reads the type first, since fetching a value may convert it and leave the type
// undefined.
SqlResult<std::string> Statement::text_of_type(int col, int type) const {
    if (col < 0) return qv::fail(column_error(col, "no such column"));
    if (type != SQLITE_TEXT) {
        return qv::fail(column_error(col, fmt::format("expected TEXT, found {}", storage_class(type))));
    }
    // The text is fetched before its length so that the count fits the UTF-8 form. It is copied
    // out below because the pointer lasts only until the next step.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    std::string_view value(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
    if (!qv::text::is_valid_utf8(value)) return qv::fail(column_error(col, "text is not valid UTF-8"));
    return std::string(value);
}

SqlResult<std::string> Statement::text(int col) const {
    // The NULL type is a filler for a negative index, which text_of_type rejects before looking at
    // the type.
    return text_of_type(col, col >= 0 ? sqlite3_column_type(stmt_, col) : SQLITE_NULL);
}

SqlResult<std::optional<std::string>> Statement::optional_text(int col) const {
    int type = col >= 0 ? sqlite3_column_type(stmt_, col) : SQLITE_NULL;
    // A missing column is not NULL: a negative index goes on to fail below.
    if (col >= 0 && type == SQLITE_NULL) return std::optional<std::string>();
    return std::optional<std::string>(QV_TRY(text_of_type(col, type)));
}

SqlResult<std::int64_t> Statement::integer(int col, std::int64_t min, std::int64_t max) const {
    if (col < 0) return qv::fail(column_error(col, "no such column"));
    int type = sqlite3_column_type(stmt_, col);
    if (type != SQLITE_INTEGER) {
        return qv::fail(column_error(col, fmt::format("expected INTEGER, found {}", storage_class(type))));
    }
    std::int64_t v = sqlite3_column_int64(stmt_, col);
    // Both bounds are inclusive.
    if (v < min || v > max) return qv::fail(column_error(col, fmt::format("integer {} out of range", v)));
    return v;
}

SqlResult<std::int64_t> Statement::i64(int col) const {
    return integer(col, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

SqlResult<std::int32_t> Statement::i32(int col) const {
    return static_cast<std::int32_t>(
        QV_TRY(integer(col, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())));
}

SqlResult<std::uint32_t> Statement::u32(int col) const {
    // The range check comes before the cast, so -1 and 4294967296 fail instead of wrapping to
    // 4294967295 and 0.
    return static_cast<std::uint32_t>(QV_TRY(integer(col, 0, std::numeric_limits<std::uint32_t>::max())));
}

SqlResult<std::optional<std::uint32_t>> Statement::optional_u32(int col) const {
    if (col >= 0 && sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::uint32_t>();
    return std::optional<std::uint32_t>(QV_TRY(u32(col)));
}

}  // namespace calivorn_course_manager::repository::sqlite
