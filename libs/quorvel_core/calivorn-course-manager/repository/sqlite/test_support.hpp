// Helpers shared by the repository tests: a private folder per test and direct SQL on the database file.
#pragma once

#include "quorvel_core/calivorn-course-manager/repository/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/connection.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace calivorn_course_manager::repository::sqlite {

// Runs an operation under a repository's lock that throws while holding it.
struct LockedConnectionTestAccess {
    template <class Repo>
    static void throw_while_locked(Repo& repo) {
        (void)repo.conn_.with([](Connection&) -> CmStatus { throw std::runtime_error("operation failed"); });
    }
};

}  // namespace calivorn_course_manager::repository::sqlite

namespace calivorn_course_manager::testing {

// A folder made with mkdtemp, removed with its content at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-records-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A plain connection for setting up and inspecting the database behind the repositories' backs.
class RawDb {
public:
    explicit RawDb(const std::filesystem::path& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawDb() { sqlite3_close(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error(msg + " in: " + sql);
        }
    }

    // Every row of a query, each column rendered as text ("NULL" for NULL).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
        }
        std::vector<std::vector<std::string>> out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int k = 0; k < sqlite3_column_count(stmt); ++k) {
                const unsigned char* t = sqlite3_column_text(stmt, k);
                row.push_back(sqlite3_column_type(stmt, k) == SQLITE_NULL ? "NULL"
                                                                          : std::string(reinterpret_cast<const char*>(t)));
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return out;
    }

    std::string scalar(const std::string& sql) {
        auto r = rows(sql);
        if (r.empty() || r[0].empty()) throw std::runtime_error("no value from: " + sql);
        return r[0][0];
    }

    sqlite3* handle() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// The result's value, failing the test with the error's display text when there is none.
template <class R>
auto take(R&& result) {
    if (!result) {
        ADD_FAILURE() << result.error().to_string();
        throw std::runtime_error(result.error().to_string());
    }
    if constexpr (!std::is_void_v<typename std::decay_t<R>::value_type>) return std::move(result).value();
}

// An attempt as the validation service makes it, answered "42" at stage s1 of module m1.
inline repository::Attempt make_attempt(const std::string& course, const std::string& question,
                                        const std::string& timestamp, std::uint32_t number = 1) {
    repository::Attempt a;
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

// The entry the validation service makes after a wrong answer.
inline repository::MistakeBookEntry entry_for(const std::string& course, const std::string& question,
                                              const std::string& snapshot, const std::string& now) {
    return repository::MistakeBookEntry{"mb:" + question, course, question, snapshot, "active", 0,
                                        std::nullopt, std::nullopt, now, now};
}

template <class R>
std::string error_text(const R& result) {
    if (result) return "<no error>";
    return result.error().to_string();
}

// The four repositories on one fresh database file, opened in the order of start-up.
class FourRepositories : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file = dir.path() / "self_teaching.db";
    std::shared_ptr<repository::sqlite::SqliteRepository> courses = take(repository::sqlite::SqliteRepository::open(file));
    std::shared_ptr<repository::sqlite::SqliteProgressRepository> progress =
        take(repository::sqlite::SqliteProgressRepository::open(file));
    std::shared_ptr<repository::sqlite::SqliteAttemptRepository> attempts =
        take(repository::sqlite::SqliteAttemptRepository::open(file));
    std::shared_ptr<repository::sqlite::SqliteMistakeBookRepository> mistakes =
        take(repository::sqlite::SqliteMistakeBookRepository::open(file));
};

}  // namespace calivorn_course_manager::testing
