// A connection to the records database, and the lock each repository keeps it in.
#pragma once

#include "quorvel_core/calivorn-course-manager/error.hpp"

#include <exception>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>

struct sqlite3;

namespace calivorn_course_manager::repository::sqlite {

class Connection {
public:
    // Opens the file read-write, creating it when missing, with URI names accepted, without SQLite's own
    // mutex (the owner's lock serialises use), with extended result codes and the write-ahead log as
    // journal. A statement that meets the file locked by another connection waits for it, up to 5000 ms
    // from its first try. A commit that leaves 1000 pages or more in the log copies them into the file,
    // unless a background connection is open. The path must be valid UTF-8.
    static qv::Result<Connection, SqliteError> open(const std::filesystem::path& path);

    // The same, for work in the background, whose transactions begin only once no write of this process's
    // other connections is under way (see wait_for_command_writes). While it is open it alone copies the
    // log into the file, past 4000 pages and when it closes.
    static qv::Result<Connection, SqliteError> open_background(const std::filesystem::path& path);

    Connection() = default;
    Connection(Connection&& other) noexcept
        : db_(std::exchange(other.db_, nullptr)), background_(other.background_) {}
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* handle() const { return db_; }
    bool background() const { return background_; }
    // The database file; empty for a database in memory.
    std::filesystem::path file() const;

    // Runs statements without parameters one after another; the first failure stops the batch.
    qv::Status<SqliteError> execute_batch(const char* sql) const;

    // The last error of this connection.
    SqliteError last_error() const;

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    void close();
    sqlite3* db_ = nullptr;
    bool background_ = false;
};

// Makes sure `table` has a column named `column` (case-sensitive), adding it with `type` when it is missing.
CmStatus ensure_column(const Connection& conn, std::string_view table, std::string_view column,
                       std::string_view type);

inline constexpr std::string_view lock_poisoned_text = "repository lock poisoned";

// A connection inside a mutual-exclusion lock. An exception that escapes an operation while it holds
// the lock poisons it: that operation's exception goes on to its caller, and every later operation
// fails with Validation "repository lock poisoned" without touching the database.
class LockedConnection {
public:
    explicit LockedConnection(Connection conn) : conn_(std::move(conn)) {}

    template <class F>
    auto with(F&& op) -> decltype(op(std::declval<Connection&>())) {
        std::lock_guard lock(mutex_);
        if (poisoned_) return qv::fail(CourseManagerError::Validation{std::string(lock_poisoned_text)});
        PoisonOnUnwind mark(poisoned_);
        return op(conn_);
    }

private:
    friend struct LockedConnectionTestAccess;

    struct PoisonOnUnwind {
        explicit PoisonOnUnwind(bool& flag) : flag_(flag), pending_(std::uncaught_exceptions()) {}
        ~PoisonOnUnwind() {
            if (std::uncaught_exceptions() > pending_) flag_ = true;
        }
        bool& flag_;
        int pending_;
    };

    std::mutex mutex_;
    Connection conn_;
    bool poisoned_ = false;
};

}  // namespace calivorn_course_manager::repository::sqlite
