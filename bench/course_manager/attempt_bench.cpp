// Saving and listing 10,000 attempts through the attempt repository, next to the same statements run
// through the SQLite C API directly (one prepared statement per call, as the repository does).
// The database lives in a fresh folder below TMPDIR (or /tmp).
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using calivorn_course_manager::repository::Attempt;
using calivorn_course_manager::repository::sqlite::SqliteAttemptRepository;

constexpr int attempt_count = 10'000;

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::vector<Attempt> make_attempts() {
    std::vector<Attempt> out;
    out.reserve(attempt_count);
    for (int k = 0; k < attempt_count; ++k) {
        Attempt a;
        a.course_id = "course-1";
        a.question_id = "q" + std::to_string(k % 50);
        a.stage_id = "s" + std::to_string(k % 10);
        a.module_id = "m1";
        a.timestamp = std::to_string(1700000000000LL + k);
        a.id = a.course_id + ":" + a.question_id + ":" + a.timestamp;
        a.student_answer = "x = linspace(0, 1, 10);\ny = x .^ 2;";
        a.is_correct = k % 3 == 0;
        a.attempt_number = static_cast<std::uint32_t>(k / 50 + 1);
        if (k % 2 == 0) a.time_spent_seconds = static_cast<std::uint32_t>(k % 600);
        if (!a.is_correct) a.error_type = "wrong_value";
        out.push_back(std::move(a));
    }
    return out;
}

const std::vector<Attempt>& attempts() {
    static const std::vector<Attempt> list = make_attempts();
    return list;
}

// ---- the same statements through the C API

const char* create_sql =
    "CREATE TABLE IF NOT EXISTS attempts (id TEXT PRIMARY KEY, question_id TEXT NOT NULL, stage_id TEXT NOT NULL, "
    "module_id TEXT NOT NULL, course_id TEXT NOT NULL, student_answer TEXT NOT NULL, is_correct INTEGER NOT NULL, "
    "attempt_number INTEGER NOT NULL, time_spent_seconds INTEGER, hints_used INTEGER NOT NULL DEFAULT 0, "
    "error_type TEXT, error_tags TEXT, timestamp TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_attempts_question ON attempts(question_id);"
    "CREATE INDEX IF NOT EXISTS idx_attempts_course ON attempts(course_id);";

const char* insert_sql =
    "INSERT OR REPLACE INTO attempts (id, question_id, stage_id, module_id, course_id, student_answer, "
    "is_correct, attempt_number, time_spent_seconds, hints_used, error_type, error_tags, timestamp) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

const char* select_sql =
    "SELECT id, question_id, stage_id, module_id, course_id, student_answer, is_correct, attempt_number, "
    "time_spent_seconds, hints_used, error_type, error_tags, timestamp FROM attempts "
    "WHERE course_id = ?1 ORDER BY timestamp ASC";

sqlite3* open_direct(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) throw std::runtime_error("open failed");
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    if (sqlite3_exec(db, create_sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error("schema");
    return db;
}

void bind_text(sqlite3_stmt* s, int i, const std::string& t) {
    sqlite3_bind_text64(s, i, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

[[gnu::noinline]] void save_direct(sqlite3* db, const Attempt& a) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, insert_sql, -1, &s, nullptr);
    bind_text(s, 1, a.id);
    bind_text(s, 2, a.question_id);
    bind_text(s, 3, a.stage_id);
    bind_text(s, 4, a.module_id);
    bind_text(s, 5, a.course_id);
    bind_text(s, 6, a.student_answer);
    sqlite3_bind_int64(s, 7, a.is_correct ? 1 : 0);
    sqlite3_bind_int64(s, 8, a.attempt_number);
    if (a.time_spent_seconds) sqlite3_bind_int64(s, 9, *a.time_spent_seconds); else sqlite3_bind_null(s, 9);
    sqlite3_bind_int64(s, 10, a.hints_used);
    if (a.error_type) bind_text(s, 11, *a.error_type); else sqlite3_bind_null(s, 11);
    sqlite3_bind_text(s, 12, "[]", 2, SQLITE_STATIC);
    bind_text(s, 13, a.timestamp);
    if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_finalize(s);
}

std::string column_text(sqlite3_stmt* s, int col) {
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, col)),
                       static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
}

[[gnu::noinline]] std::vector<Attempt> list_direct(sqlite3* db, const std::string& course) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, select_sql, -1, &s, nullptr);
    bind_text(s, 1, course);
    std::vector<Attempt> out;
    while (sqlite3_step(s) == SQLITE_ROW) {
        Attempt a;
        a.id = column_text(s, 0);
        a.question_id = column_text(s, 1);
        a.stage_id = column_text(s, 2);
        a.module_id = column_text(s, 3);
        a.course_id = column_text(s, 4);
        a.student_answer = column_text(s, 5);
        a.is_correct = sqlite3_column_int64(s, 6) != 0;
        a.attempt_number = static_cast<std::uint32_t>(sqlite3_column_int64(s, 7));
        if (sqlite3_column_type(s, 8) != SQLITE_NULL) a.time_spent_seconds = static_cast<std::uint32_t>(sqlite3_column_int64(s, 8));
        a.hints_used = static_cast<std::uint32_t>(sqlite3_column_int64(s, 9));
        if (sqlite3_column_type(s, 10) != SQLITE_NULL) a.error_type = column_text(s, 10);
        a.timestamp = column_text(s, 12);
        out.push_back(std::move(a));
    }
    sqlite3_finalize(s);
    return out;
}

// ---- benchmarks

void BM_SaveAttempts_Repository(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir;
        auto repo = std::move(SqliteAttemptRepository::open(dir.path() / "self_teaching.db")).value();
        state.ResumeTiming();
        for (const Attempt& a : attempts()) {
            if (!repo->save(a)) state.SkipWithError("save failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * attempt_count);
}

void BM_SaveAttempts_SqliteCApi(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir;
        sqlite3* db = open_direct(dir.path() / "self_teaching.db");
        state.ResumeTiming();
        for (const Attempt& a : attempts()) save_direct(db, a);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * attempt_count);
}

// A database holding the 10,000 attempts, written once for the listing benchmarks.
const std::filesystem::path& filled_database() {
    static TempDir dir;
    static const std::filesystem::path file = [] {
        auto f = dir.path() / "self_teaching.db";
        sqlite3* db = open_direct(f);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const Attempt& a : attempts()) save_direct(db, a);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return f;
    }();
    return file;
}

void BM_ListAttempts_Repository(benchmark::State& state) {
    auto repo = std::move(SqliteAttemptRepository::open(filled_database())).value();
    for (auto _ : state) {
        auto list = repo->list_by_course("course-1");
        if (!list || list->size() != attempt_count) state.SkipWithError("list failed");
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * attempt_count);
}

void BM_ListAttempts_SqliteCApi(benchmark::State& state) {
    sqlite3* db = open_direct(filled_database());
    for (auto _ : state) {
        auto list = list_direct(db, "course-1");
        if (list.size() != attempt_count) state.SkipWithError("list failed");
        benchmark::DoNotOptimize(list);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * attempt_count);
}

BENCHMARK(BM_SaveAttempts_Repository)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveAttempts_SqliteCApi)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListAttempts_Repository)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListAttempts_SqliteCApi)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
