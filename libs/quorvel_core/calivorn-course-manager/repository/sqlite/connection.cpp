#include "quorvel_core/calivorn-course-manager/repository/sqlite/connection.hpp"

#include "common/text/utf8.hpp"

#include "quorvel_core/calivorn-course-manager/repository/sqlite/statement.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace calivorn_course_manager::repository::sqlite {

namespace {

using Clock = std::chrono::steady_clock;

// How long a statement waits for a store locked by another connection, from its first try.
constexpr std::chrono::milliseconds busy_budget{5000};
// A waiting statement tries again at least this often (other processes' commits wake nobody here).
constexpr std::chrono::milliseconds busy_poll{2};

// Pages in the write-ahead log past which a commit copies them into the file: SQLite's own figure for
// command connections; a background connection, whose commits are many, copies in larger runs.
constexpr int checkpoint_pages = 1000;
constexpr int background_checkpoint_pages = 4000;

// A command's writes come a few in a row: a background transaction begins only once this long has
// passed since the last of them ended.
constexpr std::chrono::milliseconds command_gap{5};

// The writes of this process's command connections under way, its background connections, and the
// store's releases.
struct WriteTurns {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t command_writes = 0;
    Clock::time_point last_command_write;
    std::atomic<int> background_connections = 0;
};

WriteTurns& turns() {
    static WriteTurns t;
    return t;
}

// SQLite's busy handler: waits until another connection of this process ends a write (or a short
// poll has passed) and tries again, as long as the statement's budget lasts.
int wait_for_store(void*, int tries) noexcept {
    thread_local Clock::time_point since;
    try {
        const auto now = Clock::now();
        if (tries == 0) since = now;
        const auto left = busy_budget - (now - since);
        if (left <= Clock::duration::zero()) return 0;
        WriteTurns& t = turns();
        std::unique_lock lock(t.mutex);
        t.changed.wait_for(lock, std::min<Clock::duration>(left, busy_poll));
        return 1;
    } catch (...) {
        return 0;
    }
}

// SQLite's hook after each commit in WAL mode, in place of its automatic checkpoint: while a background
// connection is open it alone copies the log into the file, so that the commands' commits never wait
// for copying what the background wrote.
int checkpoint_when_due(void* background, sqlite3* db, const char* name, int pages) noexcept {
    const bool due = background ? pages >= background_checkpoint_pages
                                : pages >= checkpoint_pages && turns().background_connections.load() == 0;
    if (due) (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

}  // namespace

CommandWrite::CommandWrite(bool counted) : counted_(counted) {
    if (!counted_) return;
    WriteTurns& t = turns();
    std::lock_guard lock(t.mutex);
    ++t.command_writes;
}

CommandWrite::~CommandWrite() {
    if (!counted_) return;
    WriteTurns& t = turns();
    {
        std::lock_guard lock(t.mutex);
        --t.command_writes;
        t.last_command_write = Clock::now();
    }
    t.changed.notify_all();
}

void wait_for_command_writes() {
    WriteTurns& t = turns();
    std::unique_lock lock(t.mutex);
    for (;;) {
        t.changed.wait(lock, [&] { return t.command_writes == 0; });
        const auto quiet_from = t.last_command_write + command_gap;
        if (Clock::now() >= quiet_from) return;
        t.changed.wait_until(lock, quiet_from);
    }
}

void store_released() {
    turns().changed.notify_all();
}

std::size_t command_writes_under_way() {
    WriteTurns& t = turns();
    std::lock_guard lock(t.mutex);
    return t.command_writes;
}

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
    sqlite3_busy_handler(db, wait_for_store, nullptr);
    sqlite3_wal_hook(db, checkpoint_when_due, nullptr);
    // Write-ahead logging lets reads go on beside a write on another connection. The mode is kept in the
    // file; where the file cannot have it (an in-memory database), it keeps the mode it has.
    QV_CHECK(conn.execute_batch("PRAGMA journal_mode = WAL"));
    return conn;
}

qv::Result<Connection, SqliteError> Connection::open_background(const std::filesystem::path& path) {
    Connection conn = QV_TRY(open(path));
    conn.background_ = true;
    ++turns().background_connections;
    sqlite3_wal_hook(conn.db_, checkpoint_when_due, conn.db_);
    return conn;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        background_ = other.background_;
    }
    return *this;
}

// A background connection leaves what it wrote copied into the file, as far as readers let it.
void Connection::close() {
    if (db_ && background_) {
        (void)sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        --turns().background_connections;
    }
    sqlite3_close(db_);
    db_ = nullptr;
}

std::filesystem::path Connection::file() const {
    const char* name = sqlite3_db_filename(db_, "main");
    return name ? std::filesystem::path(name) : std::filesystem::path();
}

Connection::~Connection() {
    close();
}

SqliteError Connection::last_error() const {
    return SqliteError{sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)};
}

qv::Status<SqliteError> Connection::execute_batch(const char* sql) const {
    CommandWrite counted(!background_);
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
