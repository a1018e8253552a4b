// Helpers shared by the repository tests: a private folder per test and direct SQL on the database file.
// Defined once in test_support.cpp (the calivorn_course_manager_testing library).
#pragma once

#include "quorvel_core/calivorn-course-manager/repository/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;

namespace calivorn_course_manager::repository::sqlite {

// Runs an operation under a repository's lock that throws while holding it.
struct LockedConnectionTestAccess {
    static void throw_while_locked(SqliteRepository& repo);
    static void throw_while_locked(SqliteProgressRepository& repo);
    static void throw_while_locked(SqliteAttemptRepository& repo);
    static void throw_while_locked(SqliteMistakeBookRepository& repo);

private:
    template <class Repo>
    static void throw_under_lock(Repo& repo);
};

}  // namespace calivorn_course_manager::repository::sqlite

namespace calivorn_course_manager::testing {

// A folder made with mkdtemp, removed with its content at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A plain connection for setting up and inspecting the database behind the repositories' backs.
class RawDb {
public:
    explicit RawDb(const std::filesystem::path& file);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(const std::string& sql);
    // Every row of a query, each column rendered as text ("NULL" for NULL).
    std::vector<std::vector<std::string>> rows(const std::string& sql);
    std::string scalar(const std::string& sql);
    sqlite3* handle() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Fails the running test with the error text and throws, ending it.
[[noreturn]] void fail_with(const std::string& error);

// The result's value, failing the test with the error's display text when there is none.
template <class R>
auto take(R&& result) {
    if (!result) fail_with(result.error().to_string());
    if constexpr (!std::is_void_v<typename std::decay_t<R>::value_type>) return std::move(result).value();
}

// An attempt as the validation service makes it, answered "42" at stage s1 of module m1.
repository::Attempt make_attempt(const std::string& course, const std::string& question, const std::string& timestamp,
                                 std::uint32_t number = 1);

// The entry the validation service makes after a wrong answer.
repository::MistakeBookEntry entry_for(const std::string& course, const std::string& question,
                                       const std::string& snapshot, const std::string& now);

// A manifest with one module, one stage and the given question ids.
std::string manifest(const std::string& id, const std::vector<std::string>& questions);

// Stores a course row directly, imported (and updated) at `imported`.
void add_course(RawDb& db, const std::string& id, const std::string& manifest_text, const std::string& imported);

// Opens the four repositories on the file in the order of start-up, then gives the records stored without
// a course theirs as start-up's background job does; fails the test on an error.
void open_all_repositories(const std::filesystem::path& file);

// The mistake book of the versions that kept one entry per question, with `course_id` as its last column
// when `with_course_id`.
std::string old_mistake_book_table(bool with_course_id);

// Rows of text cells written one row a line with the cells separated by '|' (lines of blanks skipped).
std::vector<std::vector<std::string>> table(std::string_view text);

template <class R>
std::string error_text(const R& result) {
    if (result) return "<no error>";
    return result.error().to_string();
}

// The four repositories on one fresh database file, opened in the order of start-up.
class FourRepositories : public ::testing::Test {
protected:
    FourRepositories();
    ~FourRepositories() override;

    TempDir dir;
    std::filesystem::path file;
    std::shared_ptr<repository::sqlite::SqliteRepository> courses;
    std::shared_ptr<repository::sqlite::SqliteProgressRepository> progress;
    std::shared_ptr<repository::sqlite::SqliteAttemptRepository> attempts;
    std::shared_ptr<repository::sqlite::SqliteMistakeBookRepository> mistakes;
};

}  // namespace calivorn_course_manager::testing
