// submit_attempt on an exact question of a course with a 2 MB manifest, side by side with the same SQL
// side effects run through SQLite's C API plus one parse of the manifest per call and the activity line
// appended to a file. Each side has its own database file (on tmpfs where there is one); each iteration
// makes one call of each side, alternating which goes first.
#include "commands/attempt_submit.hpp"

#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"
#include "quorvel_core/calivorn-course-manager/validation_service/mock_runner.hpp"

#include "../support/side_by_side_run.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

namespace repo = calivorn_course_manager::repository;
namespace host = calivorn_self_teaching_lib::host;
using Clock = std::chrono::steady_clock;

// Each call adds one row to attempts on the direct side, so this also sets how far that table
// grows: from 0 to 100 rows for the same question.
constexpr int calls = 100;
// Set by main before the benchmarks run; both databases and the direct side's log are placed in
// it.
std::filesystem::path base_dir;

// 200 stages of 10 questions with about 1 kB of text each: about 2 MB.
std::string make_manifest() {
    nlohmann::json stages = nlohmann::json::array();
    const std::string padding(900, 'x');
    for (int s = 0; s < 200; ++s) {
        nlohmann::json questions = nlohmann::json::array();
        for (int q = 0; q < 10; ++q) {
            // Ids are built from stage and position, so q0_0, the question both sides submit, is
            // the first of stage s0. The right answer is 42 and both sides send 41, so each call
            // takes the path of a wrong answer.
            questions.push_back({{"id", "q" + std::to_string(s) + "_" + std::to_string(q)},
                                 {"content", padding},
                                 {"validation", {{"validationType", "exact"}, {"correctAnswer", "42"}}}});
        }
        stages.push_back({{"id", "s" + std::to_string(s)}, {"title", "Stage"}, {"orderIndex", s}, {"type", "quiz"},
                          {"allowSkip", false}, {"questions", questions}});
    }
    // The extra pair of braces around the module makes "modules" an array of one object.
    // submit_direct relies on this when it indexes modules with 0.
    nlohmann::json course = {{"id", "c1"}, {"title", "Course"}, {"description", ""}, {"version", "1"},
                             {"modules", {{{"id", "m1"}, {"title", "M"}, {"description", ""}, {"orderIndex", 0},
                                           {"prerequisites", nlohmann::json::array()}, {"stages", stages}}}},
                             {"knowledgeGraph", nlohmann::json::array()}};
    return course.dump();
}

// Drops what the command emits, so that no delivery to a window is part of the measured time.
class QuietHost final : public host::Host {
public:
    qv::Status<std::string> emit(std::string_view, std::string_view) override { return {}; }
    qv::Status<std::string> send_channel(std::uint32_t, std::string_view) override { return {}; }
};

// ---- the same side effects through the C API

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
}

// Opens the direct side's database and creates its tables. The file has to be new, because the
// CREATE statements have no IF NOT EXISTS and exec throws on the first failure.
sqlite3* open_direct(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's lock on the connection, which therefore must not be used by two
    // threads at once. The benchmark uses it from one.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) throw std::runtime_error("open failed");
    sqlite3_busy_timeout(db, 5000);
    exec(db, "PRAGMA journal_mode = WAL");
    // Two parts of this schema carry the statements below: the index on question_id serves the
    // count of earlier attempts, and UNIQUE on question_id in mistake_book is what ON
    // CONFLICT(question_id) needs to be accepted.
    exec(db,
         "CREATE TABLE courses (id TEXT PRIMARY KEY, manifest_json TEXT NOT NULL);"
         "CREATE TABLE attempts (id TEXT PRIMARY KEY, question_id TEXT NOT NULL, stage_id TEXT NOT NULL, "
         "module_id TEXT NOT NULL, course_id TEXT NOT NULL, student_answer TEXT NOT NULL, is_correct INTEGER NOT NULL, "
         "attempt_number INTEGER NOT NULL, time_spent_seconds INTEGER, hints_used INTEGER NOT NULL DEFAULT 0, "
         "error_type TEXT, error_tags TEXT, timestamp TEXT NOT NULL);"
         "CREATE INDEX idx_attempts_question ON attempts(question_id);"
         "CREATE TABLE progress (course_id TEXT PRIMARY KEY, current_module_id TEXT, current_stage_id TEXT, "
         "completed_stages TEXT NOT NULL DEFAULT '[]', completed_questions TEXT NOT NULL DEFAULT '[]', "
         "total_stages INTEGER NOT NULL DEFAULT 0, total_attempts INTEGER NOT NULL DEFAULT 0, "
         "correct_attempts INTEGER NOT NULL DEFAULT 0, last_accessed_at TEXT);"
         "CREATE TABLE mistake_book (id TEXT PRIMARY KEY, course_id TEXT NOT NULL, question_id TEXT NOT NULL UNIQUE, "
         "question_snapshot_json TEXT NOT NULL, status TEXT NOT NULL, review_count INTEGER NOT NULL, "
         "scheduled_review_at TEXT, notes TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);");
    return db;
}

// Owns one prepared statement, which is finalized at the end of its scope. The binders return the
// object so that calls can be chained up to step(). Nothing resets a statement, so each object is
// for a single run, and each use pays for preparing the SQL again.
struct Stmt {
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt& text(int i, const std::string& t) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once. The attempt id below is a
        // temporary string that is gone before the statement is stepped, so a kept pointer would
        // dangle. Indexes start at 1, as in ?1.
        sqlite3_bind_text64(s, i, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        return *this;
    }
    Stmt& i64(int i, std::int64_t v) {
        sqlite3_bind_int64(s, i, v);
        return *this;
    }
    int step() { return sqlite3_step(s); }
    sqlite3_stmt* s = nullptr;
};

// No transaction is opened, so each writing statement commits by itself: three commits a call, and
// four in the first call, which also creates the progress row. Kept out of line so that the
// compiler does not merge the work into the timing code around it.
[[gnu::noinline]] void submit_direct(sqlite3* db, std::int64_t n, std::FILE* log) {
    Stmt course(db, "SELECT manifest_json FROM courses WHERE id = ?1");
    course.text(1, "c1").step();
    // The pointer belongs to the statement and stays valid only until it is stepped, reset or
    // finalized, so the parse comes while the row is still current. The text is fetched before its
    // byte count, so that the count is that of the UTF-8 form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(course.s, 0));
    const nlohmann::json manifest = nlohmann::json::parse(text, text + sqlite3_column_bytes(course.s, 0));
    const auto& question = manifest["modules"][0]["stages"][0]["questions"][0];
    // Compares the stored "42" with the submitted "41", so this is false in each call and is bound
    // as 0 below.
    const bool correct = question["validation"]["correctAnswer"] == "41";

    Stmt count(db, "SELECT COUNT(*) FROM attempts WHERE question_id = ?1");
    count.text(1, "q0_0").step();
    // Earlier attempts plus one: the first call stores attempt number 1, the hundredth stores 100.
    const std::int64_t number = sqlite3_column_int64(count.s, 0) + 1;
    // Rises by one with each call, so the attempt id is new each time and INSERT OR REPLACE adds a
    // row instead of replacing one. With n = 3 the stamp is 1700000000003.
    const std::string stamp = std::to_string(1700000000000LL + n);
    Stmt insert(db,
                "INSERT OR REPLACE INTO attempts (id, question_id, stage_id, module_id, course_id, student_answer, "
                "is_correct, attempt_number, time_spent_seconds, hints_used, error_type, error_tags, timestamp) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL, 0, ?9, '[]', ?10)");
    insert.text(1, "c1:q0_0:" + stamp).text(2, "q0_0").text(3, "s0").text(4, "m1").text(5, "c1").text(6, "41");
    insert.i64(7, correct).i64(8, number).text(9, "wrong_answer").text(10, stamp).step();

    Stmt progress(db, "SELECT course_id, total_stages FROM progress WHERE course_id = ?1");
    // Only the first call finds no row. It has to be created before the UPDATE below, which would
    // otherwise match nothing and lose the attempt without an error. The 200 is the number of
    // stages in the manifest.
    if (progress.text(1, "c1").step() != SQLITE_ROW) {
        Stmt fresh(db, "INSERT INTO progress (course_id, total_stages) VALUES (?1, ?2)");
        fresh.text(1, "c1").i64(2, 200).step();
    }
    Stmt record(db, "UPDATE progress SET total_attempts = total_attempts + 1, correct_attempts = correct_attempts + ?1 "
                    "WHERE course_id = ?2");
    record.i64(1, correct).text(2, "c1").step();
    // The first call inserts the mistake; later ones meet the same question_id and refresh only
    // status, snapshot and update time, so id, created_at and review_count keep their first
    // values.
    Stmt upsert(db,
                "INSERT INTO mistake_book (id, course_id, question_id, question_snapshot_json, status, review_count, "
                "scheduled_review_at, notes, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'active', 0, NULL, NULL, "
                "?5, ?5) ON CONFLICT(question_id) DO UPDATE SET status = excluded.status, "
                "question_snapshot_json = excluded.question_snapshot_json, updated_at = excluded.updated_at");
    upsert.text(1, "mb:q0_0").text(2, "c1").text(3, "q0_0").text(4, question.dump()).text(5, stamp).step();

    const std::string line = "{\"id\":\"evt_x\",\"kind\":\"attempt_incorrect\",\"courseId\":\"c1\",\"timestamp\":\"" +
                             stamp + "\"}\n";
    std::fwrite(line.data(), 1, line.size(), log);
    // Hands the line to the system in each call, so that the write is paid for inside the measured
    // time and not gathered in the stream's buffer for later.
    std::fflush(log);
}

void BM_SubmitAttempt(benchmark::State& state) {
    const std::string manifest = make_manifest();
    // This parse happens once, before the loop, and is not measured. It serves to save the course
    // below, together with the manifest text it came from.
    auto course = course_model::Course::from_json(manifest);
    if (!course) {
        state.SkipWithError("manifest does not read");
        return;
    }
    const auto ours_db = base_dir / "ours.db";
    auto courses = std::move(repo::sqlite::SqliteRepository::open(ours_db)).value();
    auto progress = std::move(repo::sqlite::SqliteProgressRepository::open(ours_db)).value();
    auto attempts = std::move(repo::sqlite::SqliteAttemptRepository::open(ours_db)).value();
    auto mistakes = std::move(repo::sqlite::SqliteMistakeBookRepository::open(ours_db)).value();
    if (!courses->save_course(*course, manifest)) state.SkipWithError("save failed");
    auto service = calivorn_course_manager::interactive_service::InteractiveValidationService::startup(
        std::make_shared<calivorn_course_manager::validation_service::MockRunner>(), attempts, mistakes, progress,
        nullptr);
    QuietHost quiet;

    sqlite3* db = open_direct(base_dir / "direct.db");
    // The temporary statement is finalized at the semicolon. The row must exist before the first
    // timed call, because submit_direct reads its manifest without checking for a row.
    Stmt(db, "INSERT INTO courses (id, manifest_json) VALUES ('c1', ?1)").text(1, manifest).step();
    std::FILE* log = std::fopen((base_dir / "direct-activity.jsonl").c_str(), "a");

    Clock::duration ours_time{}, direct_time{};
    bool ours_first = true;
    std::int64_t n = 0;
    for (auto _ : state) {
        // Each side reads the clock around its own call only, so neither the other side nor the
        // alternation counts towards its sum. The result is checked after the clock has stopped.
        auto ours = [&] {
            const auto t0 = Clock::now();
            auto r = calivorn_self_teaching_lib::commands::attempt::submit_attempt(
                quiet, *courses, service, {"q0_0", "s0", "m1", "c1", "41", std::nullopt});
            ours_time += Clock::now() - t0;
            if (!r) state.SkipWithError("submit_attempt failed");
        };
        auto theirs = [&] {
            const auto t0 = Clock::now();
            submit_direct(db, n, log);
            direct_time += Clock::now() - t0;
        };
        qv_bench::run_alternating(ours_first, ours, theirs);
        // Raised once per iteration, after both sides have run, whichever went first.
        ++n;
    }
    auto per_call = [&](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
    };
    state.counters["submit_attempt_ms"] = per_call(ours_time);
    state.counters["c_api_ms"] = per_call(direct_time);
    // Above 1, submit_attempt is slower than the direct side: 3 ms against 2 ms gives 1.5.
    state.counters["ratio"] = per_call(ours_time) / per_call(direct_time);
    std::fclose(log);
    // sqlite3_close refuses a connection that still has statements open. Here all of them have
    // been finalized, since each Stmt lived only in its own statement or call.
    sqlite3_close(db);
}

// The time the library itself reports covers both sides of an iteration together, so the
// comparison has to be read from the counters.
BENCHMARK(BM_SubmitAttempt)->Iterations(calls)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    base_dir = qv_bench::make_scratch_dir();
    if (base_dir.empty()) return 1;
    // The activity log goes below the home folder: keep it in the scratch folder.
    ::setenv("HOME", base_dir.c_str(), 1);
    ::unsetenv("USERPROFILE");

    auto reporter = qv_bench::run_benchmarks(argc, argv);
    std::printf("\nPer call, both sides interleaved (databases in %s):\n", base_dir.parent_path().c_str());
    // Not const, because operator[] adds a zero counter when a skipped run has none by that name.
    for (auto& [name, counters] : reporter.runs) {
        std::printf("  %-28s submit_attempt %8.3f ms  SQLite C API + parse %8.3f ms  ratio %5.2f\n", name.c_str(),
                    counters["submit_attempt_ms"].value, counters["c_api_ms"].value, counters["ratio"].value);
    }
    std::error_code ec;
    // Comes after the run, when the benchmark's own connections and log are closed. The error code
    // keeps a failed removal from throwing after the results are printed.
    std::filesystem::remove_all(base_dir, ec);
    return 0;
}
