// Prepared statements, typed column reads and the one statement runner of the repositories.
// Included by the repository sources only.
#pragma once

#include "quorvel_core/calivorn-course-manager/error.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/connection.hpp"
#include "common/text/utf8.hpp"

#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>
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

// The value of one positional parameter: text, an integer (booleans as 0 and 1) or NULL. Text that a
// statement writes into a column is made with `stored`: it is bound only when it is valid UTF-8, the rule
// every read of a text column applies, so that nothing is written that later reads would refuse. Keys that
// only select rows are plain text and bound as given. A Param refers to its text; it lives for one call.
class Param {
public:
    Param(std::string_view text) : kind_(Kind::text), text_(text) {}
    Param(const std::string& text) : Param(std::string_view(text)) {}
    Param(const char* text) : Param(std::string_view(text)) {}
    template <std::integral I>
    Param(I value) : kind_(Kind::integer), integer_(static_cast<std::int64_t>(value)) {}
    Param(std::nullopt_t) : kind_(Kind::null) {}
    template <std::integral I>
    Param(const std::optional<I>& value) : Param(std::nullopt) {
        if (value) *this = Param(*value);
    }

    // Text stored in `column`, which names it in the error when the text is not valid UTF-8.
    static Param stored(std::string_view column, std::string_view text);
    static Param stored(std::string_view column, const std::string& text);
    // NULL when absent.
    static Param stored(std::string_view column, const std::optional<std::string>& text);

private:
    friend class Statement;
    enum class Kind { null, integer, text };

    Kind kind_;
    std::int64_t integer_ = 0;
    std::string_view text_;
    std::string_view column_;
    bool stored_ = false;
};

using Params = std::initializer_list<Param>;

// The writes of the connections that serve commands go before background work. Each of them is counted
// while it runs; a background transaction begins only once none is under way, and the end of either
// wakes the statements that wait for the store.
class CommandWrite {
public:
    // Counts nothing when not `counted` (a background connection's write).
    explicit CommandWrite(bool counted);
    ~CommandWrite();
    CommandWrite(const CommandWrite&) = delete;
    CommandWrite& operator=(const CommandWrite&) = delete;

private:
    bool counted_;
};

// Waits until no write of a command connection is under way, nor ended in the last few milliseconds (a
// command's writes come a few in a row): before a background transaction begins.
void wait_for_command_writes();
// Wakes the statements waiting for the store: after a background transaction ends.
void store_released();
// The writes of command connections under way now.
std::size_t command_writes_under_way();

// One prepared statement, finalised when it goes out of scope.
class Statement {
public:
    static SqlResult<Statement> prepare(const Connection& conn, std::string_view sql);
    // Prepares `sql` and binds `params` to ?1, ?2, ... in order.
    static SqlResult<Statement> prepare(const Connection& conn, std::string_view sql, Params params);

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    // Parameters are numbered from 1. Stored text that is not valid UTF-8 fails with
    // "column <name>: text is not valid UTF-8".
    SqlStatus bind(int index, const Param& value);

    // Steps once: true with a row, false when done.
    SqlResult<bool> step();
    // Steps to the end, for statements that return no rows.
    SqlStatus run();
    // Binds `params` to ?1, ?2, ... afresh and steps to the end: one statement run for many rows.
    SqlStatus run_again(Params params);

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
    Statement(sqlite3* db, sqlite3_stmt* stmt, bool command) : db_(db), stmt_(stmt), command_(command) {}
    SqliteError column_error(int col, std::string_view what) const;
    SqlResult<std::string> text_of_type(int col, int type) const;
    SqlResult<std::int64_t> integer(int col, std::int64_t min, std::int64_t max) const;
    SqlStatus check_bind(int rc);

    sqlite3* db_;
    sqlite3_stmt* stmt_;
    bool command_;  // of a command connection
};

// Every operation of the repositories is one of these: prepare, bind, step, read each row with a row
// reader (a callable taking the statement at a row and returning SqlResult<Row>), finalise. The first
// failure of any step is the result.

// Runs a statement that returns no rows.
SqlStatus run(const Connection& conn, std::string_view sql, Params params = {});

template <class Read>
using RowOf = typename std::invoke_result_t<Read&, const Statement&>::value_type;

// Every row in order, or the first failure; never a partial list.
template <class Read>
SqlResult<std::vector<RowOf<Read>>> query_all(const Connection& conn, std::string_view sql, Params params,
                                              Read read) {
    Statement s = QV_TRY(Statement::prepare(conn, sql, params));
    std::vector<RowOf<Read>> out;
    while (QV_TRY(s.step())) {
        auto row = read(std::as_const(s));
        if (!row) return qv::fail(std::move(row).error());
        out.push_back(std::move(row).value());
    }
    return out;
}

// The first row, or nothing when there is none.
template <class Read>
SqlResult<std::optional<RowOf<Read>>> query_first(const Connection& conn, std::string_view sql, Params params,
                                                  Read read) {
    Statement s = QV_TRY(Statement::prepare(conn, sql, params));
    if (!QV_TRY(s.step())) return std::optional<RowOf<Read>>();
    return std::optional<RowOf<Read>>(QV_TRY(read(std::as_const(s))));
}

// The first row; no row is the error "Query returned no rows".
template <class Read>
SqlResult<RowOf<Read>> query_one(const Connection& conn, std::string_view sql, Params params, Read read) {
    auto row = QV_TRY(query_first(conn, sql, params, std::move(read)));
    if (!row) return qv::fail(no_rows_error());
    return std::move(*row);
}

// Row readers for single-column queries.
inline SqlResult<std::string> first_text(const Statement& s) { return s.text(0); }
inline SqlResult<std::int64_t> first_i64(const Statement& s) { return s.i64(0); }

// SQLite errors inside repository operations reach callers as Validation with the error text.
inline CourseManagerError validation(const SqliteError& e) {
    return CourseManagerError::Validation{e.message};
}

}  // namespace calivorn_course_manager::repository::sqlite
