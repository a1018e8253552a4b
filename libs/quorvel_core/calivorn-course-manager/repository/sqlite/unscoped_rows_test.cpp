// Rows stored without a course are given theirs in short transactions: the repositories' operations run
// between them, a run killed part-way keeps what it did, and the end result is that of one transaction.
#include "quorvel_core/calivorn-course-manager/repository/sqlite/test_support.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <limits>

namespace calivorn_course_manager::repository::sqlite {
namespace {

using testing::add_course;
using testing::entry_for;
using testing::error_text;
using testing::make_attempt;
using testing::manifest;
using testing::RawDb;
using testing::take;
using testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> out;
    for (int k = 0; k < count; ++k) out.push_back(prefix + std::to_string(k));
    return out;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Three courses of 300 questions; c1 and c2 also hold s-0 … s-39, which the newer answer decides (c2, the
// newer import, where neither was answered); x-0 … x-29 no course holds, a third answered in c3. 2,400
// attempts and 970 mistake-book entries without a course; 233 of the entries have one of the course's
// own to merge into.
void write_store(const std::filesystem::path& file) {
    testing::open_all_repositories(file);
    RawDb db(file);
    db.exec("BEGIN");
    const auto shared = numbered("s-", 40);
    add_course(db, "c1", manifest("c1", joined(numbered("c1-q", 300), shared)), "1600000000000");
    add_course(db, "c2", manifest("c2", joined(numbered("c2-q", 300), shared)), "1600000000100");
    add_course(db, "c3", manifest("c3", numbered("c3-q", 300)), "1600000000200");
    const std::string attempt =
        "INSERT INTO attempts (id, question_id, stage_id, module_id, course_id, student_answer, "
        "is_correct, attempt_number, error_tags, timestamp) ";
    const std::string counting = "WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < ";
    db.exec(counting + "2399) " + attempt +
            "SELECT 'u' || k, CASE k % 10 WHEN 0 THEN 's-' || (k / 10 % 40) WHEN 1 THEN 'x-' || (k / 10 % 30) "
            "ELSE 'c' || (1 + k % 3) || '-q' || (k % 300) END, 's1', 'm1', '', 'x', 0, 1, '[]', "
            "CAST(1650000000000 + k AS TEXT) FROM n");
    db.exec(counting + "39) " + attempt +
            "SELECT 'own1-' || k, 's-' || k, 's1', 'm1', 'c1', 'x', 0, 1, '[]', CAST(1640000000000 + k % 2 * 1000 "
            "AS TEXT) FROM n WHERE k % 5 <> 0");
    db.exec(
        counting + "39) " + attempt +
        "SELECT 'own2-' || k, 's-' || k, 's1', 'm1', 'c2', 'x', 0, 1, '[]', '1640000000500' FROM n WHERE k % 5 <> 0");
    db.exec(
        counting + "29) " + attempt +
        "SELECT 'own3-' || k, 'x-' || k, 's1', 'm1', 'c3', 'x', 0, 1, '[]', '1640000000000' FROM n WHERE k % 3 = 0");
    const std::string entry =
        "INSERT INTO mistake_book (id, course_id, question_id, question_snapshot_json, status, "
        "review_count, notes, created_at, updated_at) ";
    db.exec(counting + "969) " + entry +
            "SELECT 'mb:' || q, '', q, '{}', 'resolved', 2, 'old', '1600000000000', '1600000000001' FROM (SELECT "
            "CASE WHEN k < 900 THEN 'c' || (1 + k / 300) || '-q' || (k % 300) WHEN k < 940 THEN 's-' || (k - 900) "
            "ELSE 'x-' || (k - 940) END AS q FROM n)");
    db.exec(counting + "309) " + entry +
            "SELECT 'mb:' || c || ':' || q, c, q, '{\"v\":2}', 'active', 1, 'mine', '1700000000000', '1700000000001' "
            "FROM (SELECT CASE WHEN k < 300 THEN 'c' || (1 + k % 3) ELSE 'c1' END AS c, CASE WHEN k < 300 THEN "
            "'c' || (1 + k % 3) || '-q' || (k / 3 * 4 % 300) ELSE 's-' || ((k - 300) * 4 + 1) END AS q FROM n "
            "WHERE k < 225 OR k >= 300)");
    db.exec("COMMIT");
}

// Every attempt and entry, and the tables whose rows are left without a course.
Rows dump(const std::filesystem::path& file, const std::string& where = "1") {
    RawDb db(file);
    Rows rows = db.rows("SELECT 'attempt', id, course_id, question_id FROM attempts WHERE " + where + " ORDER BY id");
    for (auto& row : db.rows("SELECT 'entry', id, course_id, question_id, question_snapshot_json, status, "
                             "review_count, notes, created_at, updated_at FROM mistake_book WHERE " +
                             where + " ORDER BY id"))
        rows.push_back(std::move(row));
    for (auto& row : db.rows("SELECT 'left', table_name FROM unscoped_rows_checked ORDER BY table_name"))
        rows.push_back(std::move(row));
    return rows;
}

constexpr std::size_t one_transaction = std::numeric_limits<std::size_t>::max();

// Transactions of `rows` rows whatever the time they take, with `between` called after each.
AssignmentPace paced(std::size_t rows, std::function<void(std::size_t)> between = {}) {
    return {.rows_per_transaction = rows,
            .time_per_transaction = std::chrono::steady_clock::duration::max(),
            .between_transactions = std::move(between)};
}

// What start-up does in the background, at the given pace.
void assign(const std::filesystem::path& file, const AssignmentPace& pace) {
    take(take(SqliteAttemptRepository::open(file))->assign_unscoped(pace));
    take(take(SqliteMistakeBookRepository::open(file))->assign_unscoped(pace));
}

class UnscopedRows : public ::testing::Test {
protected:
    UnscopedRows() {
        write_store(stored);
        std::filesystem::copy_file(stored, reference);
        assign(reference, paced(one_transaction));
    }

    // A fresh copy of the store.
    std::filesystem::path copy(const std::string& name) {
        const auto file = dir.path() / name;
        std::filesystem::copy_file(stored, file);
        return file;
    }

    TempDir dir;
    std::filesystem::path stored = dir.path() / "stored.db";
    std::filesystem::path reference = dir.path() / "reference.db";
};

TEST_F(UnscopedRows, TheReferenceAssignsWhatACourseHoldsAndMergesEntries) {
    RawDb db(reference);
    EXPECT_EQ(db.rows("SELECT course_id, COUNT(*) FROM attempts WHERE id LIKE 'u%' GROUP BY course_id"),
              (Rows{{"", "160"}, {"c1", "736"}, {"c2", "784"}, {"c3", "720"}}));
    EXPECT_EQ(db.rows("SELECT question_id, course_id FROM attempts WHERE id IN ('u0', 'u1', 'u10', 'u11', 'u50') "
                      "ORDER BY id"),
              (Rows{{"s-0", "c2"}, {"x-0", "c3"}, {"s-1", "c1"}, {"x-1", ""}, {"s-5", "c2"}}));
    EXPECT_EQ(db.rows("SELECT review_count, notes, created_at, status FROM mistake_book WHERE question_id = 'c2-q4'"),
              (Rows{{"3", "old\nmine", "1600000000000", "active"}}));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM mistake_book"), std::to_string(970 + 235 - 233));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM mistake_book WHERE course_id = ''"), "20");
    EXPECT_EQ(db.scalar("SELECT SUM(review_count) FROM mistake_book"), std::to_string(970 * 2 + 235));
}

// The operations the page's commands make, run between two transactions of the assignment: none waits
// for the store, so that none fails with "database is locked" after the busy wait, and the result is
// that of one transaction.
TEST_F(UnscopedRows, TheRepositoriesAnswerBetweenItsTransactions) {
    const auto file = copy("paced.db");
    auto courses = take(SqliteRepository::open(file));
    auto progress = take(SqliteProgressRepository::open(file));
    auto attempts = take(SqliteAttemptRepository::open(file));
    auto mistakes = take(SqliteMistakeBookRepository::open(file));
    std::size_t between = 0;
    std::vector<std::string> failures;
    auto check = [&](const char* what, const auto& result) {
        if (!result) failures.push_back(std::string(what) + ": " + error_text(result));
    };
    const AssignmentPace pace = paced(64, [&](std::size_t) {
        const std::string n = std::to_string(++between);
        check("list_courses", courses->list_courses());
        check("get_or_create", progress->get_or_create("c-new" + n, 1));
        check("record_attempt", progress->record_attempt("c-new" + n, false));
        check("save", attempts->save(make_attempt("c-new", "q-new", "17000000" + n)));
        check("list_by_question", attempts->list_by_question("c-new", "q-new"));
        check("course_of_question", attempts->course_of_question("c1-q1"));
        check("upsert", mistakes->upsert(entry_for("c-new", "q-new" + n, "{}", "17000000" + n)));
        check("list_active", mistakes->list_active());
    });
    take(attempts->assign_unscoped(pace));
    take(mistakes->assign_unscoped(pace));
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_GE(between, (2400 + 970) / 64);
    EXPECT_EQ(take(attempts->count_by_question("c-new", "q-new")), static_cast<std::int64_t>(between));
    EXPECT_EQ(dump(file, "course_id <> 'c-new'"), dump(reference));
}

// A child process runs the assignment and is killed after a chosen number of its transactions; the store
// opens whole, has lost no attempt and no review, keeps what was done, and the next start finishes it as
// one unkilled run would.
TEST_F(UnscopedRows, AKilledRunKeepsItsWorkAndTheNextStartFinishesIt) {
    std::size_t of_attempts = 0, total = 0;
    {
        const auto file = copy("counted.db");
        const AssignmentPace pace = paced(64, [&](std::size_t) { ++total; });
        take(take(SqliteAttemptRepository::open(file))->assign_unscoped(pace));
        of_attempts = total;
        take(take(SqliteMistakeBookRepository::open(file))->assign_unscoped(pace));
        EXPECT_EQ(dump(file), dump(reference));
    }
    ASSERT_GT(of_attempts, 10u);
    ASSERT_GT(total - of_attempts, 10u);
    const std::string unscoped =
        "SELECT (SELECT COUNT(*) FROM attempts WHERE course_id = '') + "
        "(SELECT COUNT(*) FROM mistake_book WHERE course_id = '')";
    const std::string before = RawDb(stored).scalar(unscoped);
    for (std::size_t kill_at : {std::size_t{1}, of_attempts / 2, of_attempts, of_attempts + 1, total - 1, total}) {
        SCOPED_TRACE(kill_at);
        const auto file = copy("killed-" + std::to_string(kill_at) + ".db");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::size_t done = 0;
            const AssignmentPace pace = paced(64, [&](std::size_t) {
                if (++done == kill_at) ::kill(::getpid(), SIGKILL);
            });
            auto attempts = SqliteAttemptRepository::open(file);
            auto mistakes = SqliteMistakeBookRepository::open(file);
            if (!attempts || !mistakes || !(*attempts)->assign_unscoped(pace) || !(*mistakes)->assign_unscoped(pace))
                ::_exit(2);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        {
            RawDb db(file);
            EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
            EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM attempts"), "2474");
            EXPECT_EQ(db.scalar("SELECT SUM(review_count) FROM mistake_book"), std::to_string(970 * 2 + 235));
            EXPECT_LT(std::stoi(db.scalar(unscoped)), std::stoi(before));
        }
        testing::open_all_repositories(file);
        EXPECT_EQ(dump(file), dump(reference));
    }
}

// A course stored and rows stored without a course while a run goes on are taken in by that run. A
// question whose rows went to a course before keeps it for the rest of its rows; rows that no course held
// are tried again with the new one.
TEST_F(UnscopedRows, CoursesAndRowsStoredDuringARunAreTakenIn) {
    const auto file = copy("changed.db");
    std::size_t step = 0;
    const AssignmentPace pace = paced(64, [&](std::size_t n) {
        if (n != 3) return;
        RawDb db(file);
        if (step++ == 0) {
            add_course(db, "c4", manifest("c4", numbered("x-", 10)), "1600000000300");
            db.exec(
                "INSERT INTO attempts (id, question_id, stage_id, module_id, course_id, "
                "student_answer, is_correct, attempt_number, timestamp) VALUES ('late', "
                "'c3-q7', 's1', 'm1', '', 'x', 0, 1, '1660000000000')");
        } else {
            add_course(db, "c5", manifest("c5", {"z"}), "1600000000400");
            db.exec(
                "INSERT INTO mistake_book (id, course_id, question_id, question_snapshot_json, "
                "created_at, updated_at) VALUES ('mb:z', '', 'z', '{}', '1', '1')");
        }
    });
    assign(file, pace);
    ASSERT_EQ(step, 2u);
    RawDb db(file);
    // u1, at x-0, went to c3 (which answered x-0) before c4 came; u11, at x-1, was left.
    EXPECT_EQ(db.rows("SELECT DISTINCT question_id, course_id FROM attempts WHERE question_id IN ('x-0', 'x-1') "
                      "OR id = 'late' ORDER BY question_id"),
              (Rows{{"c3-q7", "c3"}, {"x-0", "c3"}, {"x-1", "c4"}}));
    EXPECT_EQ(db.rows("SELECT question_id FROM attempts GROUP BY question_id HAVING COUNT(DISTINCT course_id) > 1 "
                      "AND question_id NOT LIKE 's-%'"),
              Rows{});
    EXPECT_EQ(db.rows("SELECT id, course_id FROM mistake_book WHERE id IN ('mb:x-0', 'mb:z') ORDER BY id"),
              (Rows{{"mb:x-0", "c4"}, {"mb:z", "c5"}}));
    const std::string untouched = "question_id NOT LIKE 'x-_' AND question_id <> 'z' AND id <> 'late'";
    EXPECT_EQ(dump(file, untouched), dump(reference, untouched));
}

}  // namespace
}  // namespace calivorn_course_manager::repository::sqlite
