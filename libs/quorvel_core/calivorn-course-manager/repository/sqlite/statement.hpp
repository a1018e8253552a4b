// Prepared statements and typed column reads. Included by the repository sources only.
#pragma once

#include "quorvel_core/calivorn-course-manager/error.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/connection.hpp"
#include "common/text/utf8.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_course_manager::repository::sqlite {

template <class T>
using SqlResult = qv::Result<T, SqliteError>;
using SqlStatus = qv::Status<SqliteError>;

// The text of a query that finds no row where one is needed.
inline constexpr std::string_view no_rows_text = "Query returned no rows";

SqliteError no_rows_error();

// Compact JSON array of strings; fails on text that is not valid UTF-8.
qv::Result<std::string, std::string> encode_string_list(const std::vector<std::string>& list);
// A JSON array of strings, or nothing when the text is anything else.
std::optional<std::vector<std::string>> decode_string_list(std::string_view text);

// One prepared statement, finalised when it goes out of scope.
class Statement {
public:
    static SqlResult<Statement> prepare(const Connection& conn, std::string_view sql);

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    // Parameters are numbered from 1.
    SqlStatus bind(int index, std::string_view text);
    SqlStatus bind(int index, std::int64_t value);
    SqlStatus bind_optional(int index, const std::optional<std::string>& text);
    SqlStatus bind_optional(int index, const std::optional<std::uint32_t>& value);
    SqlStatus bind_null(int index);

    // Steps once: true with a row, false when done.
    SqlResult<bool> step();
    // Steps to the end, for statements that return no rows.
    SqlStatus run();

    // The column named `name` (ASCII case ignored), or -1.
    int column_index(std::string_view name) const;

    // Typed reads of the current row; a NULL where a value is needed, another storage class, text that is
    // not valid UTF-8 or an integer outside the type's range fails.
    SqlResult<std::string> text(int col) const;
    SqlResult<std::optional<std::string>> optional_text(int col) const;
    SqlResult<std::int64_t> i64(int col) const;
    SqlResult<std::int32_t> i32(int col) const;
    SqlResult<std::uint32_t> u32(int col) const;
    SqlResult<std::optional<std::uint32_t>> optional_u32(int col) const;

private:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    SqliteError column_error(int col, std::string_view what) const;
    SqlResult<std::string> text_of_type(int col, int type) const;
    SqlResult<std::int64_t> integer(int col, std::int64_t min, std::int64_t max) const;
    SqlStatus check_bind(int rc);

    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

// SQLite errors inside repository operations reach callers as Validation with the error text.
inline CourseManagerError validation(const SqliteError& e) {
    return CourseManagerError::Validation{e.message};
}

}  // namespace calivorn_course_manager::repository::sqlite
