/*
 * Supplies the repository tests with temporary directories, sample records and manifests, old
 * table layouts, and a fixture that opens four repositories on one database file. A raw SQLite
 * connection works beside the repositories, so tests can plant rows or inspect the file without
 * going through the code under test. Values read that way are turned into text, which lets whole
 * tables be compared as lists of strings. Setup problems are thrown as exceptions instead of being
 * returned.
 */
#include "quorvel_core/calivorn-course-manager/repository/sqlite/test_support.hpp"

#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>

namespace calivorn_course_manager::repository::sqlite {

// Throws from inside the operation handed to the connection's with call. The return type is
// spelled out because a body that only throws would otherwise be deduced as void.
template <class Repo>
void LockedConnectionTestAccess::throw_under_lock(Repo& repo) {
    (void)repo.conn_.with([](Connection&) -> CmStatus { throw std::runtime_error("operation failed"); });
}

// The template is defined only in this source file, so these plain overloads are what other
// sources can link against.
void LockedConnectionTestAccess::throw_while_locked(SqliteRepository& repo) { throw_under_lock(repo); }
void LockedConnectionTestAccess::throw_while_locked(SqliteProgressRepository& repo) { throw_under_lock(repo); }
void LockedConnectionTestAccess::throw_while_locked(SqliteAttemptRepository& repo) { throw_under_lock(repo); }
void LockedConnectionTestAccess::throw_while_locked(SqliteMistakeBookRepository& repo) { throw_under_lock(repo); }

}  // namespace calivorn_course_manager::repository::sqlite

namespace calivorn_course_manager::testing {

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string and
    // path_ is taken from it afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-records-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

RawDb::RawDb(const std::filesystem::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    // Waits up to 5000 ms for a lock held by another connection, such as a repository open on the
    // same file, before giving up as busy.
    sqlite3_busy_timeout(db_, 5000);
}

RawDb::~RawDb() { sqlite3_close(db_); }

void RawDb::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // SQLite allocated the message, so it is copied before being freed and the copy goes into
        // the exception.
        std::string msg = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error(msg + " in: " + sql);
    }
}

std::vector<std::vector<std::string>> RawDb::rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    }
    std::vector<std::vector<std::string>> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int k = 0; k < sqlite3_column_count(stmt); ++k) {
            const unsigned char* t = sqlite3_column_text(stmt, k);
            // SQLite returns a null pointer for a NULL column, and a std::string must not be built
            // from that. NULL is therefore shown as the word "NULL", which looks the same as a
            // stored text of that spelling.
            row.push_back(sqlite3_column_type(stmt, k) == SQLITE_NULL ? "NULL"
                                                                      : std::string(reinterpret_cast<const char*>(t)));
        }
        out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
}

// Takes the first column of the first row and ignores the rest. No row at all is an exception,
// while a NULL value comes back as "NULL".
std::string RawDb::scalar(const std::string& sql) {
    auto r = rows(sql);
    if (r.empty() || r[0].empty()) throw std::runtime_error("no value from: " + sql);
    return r[0][0];
}

void fail_with(const std::string& error) {
    // Marks the test as failed even if something catches the exception; the throw is needed
    // because this macro alone lets the test run on.
    ADD_FAILURE() << error;
    throw std::runtime_error(error);
}

repository::Attempt make_attempt(const std::string& course, const std::string& question, const std::string& timestamp,
                                 std::uint32_t number) {
    repository::Attempt a;
    // For example "c1:q1:1700000000000", so attempts at one question differ by timestamp.
    a.id = course + ":" + question + ":" + timestamp;
    a.question_id = question;
    a.stage_id = "s1";
    a.module_id = "m1";
    a.course_id = course;
    a.student_answer = "42";
    a.attempt_number = number;
    a.timestamp = timestamp;
    return a;
}

repository::MistakeBookEntry entry_for(const std::string& course, const std::string& question,
                                       const std::string& snapshot, const std::string& now) {
    // The values are positional and must follow the field order of the struct. The id for c1 and
    // q1 is "mb:c1:q1", the two optional fields start empty, and now fills both the created and
    // updated times.
    return repository::MistakeBookEntry{"mb:" + course + ":" + question, course, question, snapshot, "active", 0,
                                        std::nullopt, std::nullopt, now, now};
}

// Builds one module with one stage that holds all the questions. The ids are pasted in without
// escaping, so they must not contain quotes or backslashes.
std::string manifest(const std::string& id, const std::vector<std::string>& questions) {
    std::string list;
    for (const auto& q : questions) {
        // The comma goes before every question but the first, so an empty list yields a valid
        // empty array.
        if (!list.empty()) list += ",";
        list += R"({"id":")" + q + R"(","content":"?","validation":{"validationType":"exact","correctAnswer":"1"}})";
    }
    return R"({"id":")" + id + R"(","title":"T","description":"","version":"1","knowledgeGraph":[],"modules":[)"
           R"({"id":"m1","title":"M","description":"","orderIndex":0,"prerequisites":[],"stages":[)"
           R"({"id":"s1","title":"S","orderIndex":0,"type":"quiz","questions":[)" + list + "]}]}]}";
}

void add_course(RawDb& db, const std::string& id, const std::string& manifest_text, const std::string& imported) {
    // Writes past the repositories, so their checks do not apply. The values are pasted between
    // single quotes, so one containing a single quote would break the statement. The imported time
    // also serves as the updated time.
    db.exec("INSERT INTO courses (id, title, description, version, manifest_json, imported_at, updated_at) VALUES ('" +
            id + "', 'T', '', '1', '" + manifest_text + "', '" + imported + "', '" + imported + "')");
}

void open_all_repositories(const std::filesystem::path& file) {
    // The first two repositories are opened and dropped at once; the other two are kept because
    // assign_unscoped runs on them after all four have been opened.
    take(repository::sqlite::SqliteRepository::open(file));
    take(repository::sqlite::SqliteProgressRepository::open(file));
    auto attempts = take(repository::sqlite::SqliteAttemptRepository::open(file));
    auto mistakes = take(repository::sqlite::SqliteMistakeBookRepository::open(file));
    take(attempts->assign_unscoped());
    take(mistakes->assign_unscoped());
}

std::string old_mistake_book_table(bool with_course_id) {
    // Here question_id alone is unique, so a question can have one row in the whole table,
    // whatever its course.
    return std::string("CREATE TABLE mistake_book (id TEXT PRIMARY KEY, question_id TEXT NOT NULL UNIQUE, "
                       "question_snapshot_json TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'active', "
                       "review_count INTEGER NOT NULL DEFAULT 0, scheduled_review_at TEXT, notes TEXT, "
                       "created_at TEXT NOT NULL, updated_at TEXT NOT NULL") +
           (with_course_id ? ", course_id TEXT NOT NULL DEFAULT '')" : ")");
}

// Splits text into rows at newlines and into cells at bars, keeping spaces within cells. "a||b"
// gives the three cells "a", "" and "b", and lines that are empty or only spaces are skipped.
std::vector<std::vector<std::string>> table(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline. Adding 1 to npos would wrap to 0, remove nothing and
        // loop forever, so the whole rest is dropped instead.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.find_first_not_of(' ') == std::string_view::npos) continue;
        std::vector<std::string> row;
        for (std::size_t from = 0;;) {
            std::size_t bar = line.find('|', from);
            row.emplace_back(line.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
            // Tested after the cell is added, so the text behind the last bar is kept, even when
            // empty.
            if (bar == std::string_view::npos) break;
            from = bar + 1;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Members are initialised in the order the class declares them, so dir must come before file, and
// file before the repositories. Destruction runs in reverse, so the repositories go before the
// directory is removed.
FourRepositories::FourRepositories()
    : file(dir.path() / "self_teaching.db"),
      courses(take(repository::sqlite::SqliteRepository::open(file))),
      progress(take(repository::sqlite::SqliteProgressRepository::open(file))),
      attempts(take(repository::sqlite::SqliteAttemptRepository::open(file))),
      mistakes(take(repository::sqlite::SqliteMistakeBookRepository::open(file))) {}

FourRepositories::~FourRepositories() = default;

}  // namespace calivorn_course_manager::testing
