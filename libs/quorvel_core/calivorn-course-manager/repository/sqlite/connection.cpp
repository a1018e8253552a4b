#include "quorvel_core/calivorn-course-manager/repository/sqlite/connection.hpp"

#include "common/text/utf8.hpp"

#include "quorvel_core/calivorn-course-manager/repository/sqlite/statement.hpp"

#include <sqlite3.h>

namespace calivorn_course_manager::repository::sqlite {

qv::Result<Connection, SqliteError> Connection::open(const std::filesystem::path& path) {
    const std::string& name = path.native();
    if (!qv::text::is_valid_utf8(name)) {
        return qv::fail(SqliteError{SQLITE_CANTOPEN, "database path is not valid UTF-8: " + path.string()});
    }
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        SqliteError err{db ? sqlite3_extended_errcode(db) : rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
        sqlite3_close(db);
        return qv::fail(std::move(err));
    }
    Connection conn(db);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    // Write-ahead logging lets reads go on beside a write on another connection. The mode is kept in the
    // file; where the file cannot have it (an in-memory database), it keeps the mode it has.
    QV_CHECK(conn.execute_batch("PRAGMA journal_mode = WAL"));
    return conn;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        sqlite3_close(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    sqlite3_close(db_);
}

SqliteError Connection::last_error() const {
    return SqliteError{sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)};
}

qv::Status<SqliteError> Connection::execute_batch(const char* sql) const {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    SqliteError err{sqlite3_extended_errcode(db_), message ? message : sqlite3_errstr(rc)};
    sqlite3_free(message);
    return qv::fail(std::move(err));
}

namespace {

// Whether the check query finds the column; any failure counts as not found.
bool has_column(const Connection& conn, std::string_view table, std::string_view column) {
    auto row = query_first(conn, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2", {table, column},
                           [](const Statement&) -> SqlResult<bool> { return true; });
    return row && row->has_value();
}

}  // namespace

CmStatus ensure_column(const Connection& conn, std::string_view table, std::string_view column,
                       std::string_view type) {
    if (has_column(conn, table, column)) return {};
    // Table, column and type are fixed by the program, never taken from input.
    std::string sql = "ALTER TABLE ";
    sql.append(table).append(" ADD COLUMN ").append(column).append(" ").append(type);
    auto done = conn.execute_batch(sql.c_str());
    if (!done) return qv::fail(CourseManagerError::Validation{done.error().message});
    return {};
}

}  // namespace calivorn_course_manager::repository::sqlite
