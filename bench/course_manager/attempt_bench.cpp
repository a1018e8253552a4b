// Saving and listing attempts through the attempt repository, side by side with the same statements run
// through SQLite's C API directly (same connection settings, one prepared statement per call as the
// repository does, and the same columns decoded, the error-tag list included). Each iteration makes one
// call of each side, timed separately and in alternating order, so that drift of the machine's load hits
// both alike. The databases live in a temporary folder on tmpfs where there is one, so that the disk's
// flushing on commit does not drown the difference.
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"

#include "../support/side_by_side_run.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using calivorn_course_manager::repository::Attempt;
using calivorn_course_manager::repository::sqlite::SqliteAttemptRepository;
using Clock = std::chrono::steady_clock;

// Compares a repository class with hand-written SQLite calls on the same generated attempts.
// attempts() builds the records once, save_direct and list_direct form the direct side, and
// side_by_side times both callables and stores the counters that main prints. The comparison only
// holds while the direct side does the same work as the repository, so a change to the statements,
// the connection settings or the decoding there has to be mirrored here. main must set base_dir
// before the benchmarks run.
constexpr int attempt_count = 10'000;
constexpr int list_calls = 200;

std::filesystem::path base_dir;  // made in main

// The records depend only on k, so each run uses the same data. For k = 123 the question is q23,
// the stage s3 and the attempt number 123 / 50 + 1 = 3. The answer is correct because 123 is
// divisible by 3, and no time is set because it is odd.
std::vector<Attempt> make_attempts() {
    std::vector<Attempt> out;
    out.reserve(attempt_count);
    for (int k = 0; k < attempt_count; ++k) {
        Attempt a;
        a.course_id = "course-1";
        a.question_id = "q" + std::to_string(k % 50);
        a.stage_id = "s" + std::to_string(k % 10);
        a.module_id = "m1";
        // Every value has 13 digits, so sorting the text column gives numeric order. Distinct
        // timestamps also make the ids unique and the listing order unambiguous.
        a.timestamp = std::to_string(1700000000000LL + k);
        a.id = a.course_id + ":" + a.question_id + ":" + a.timestamp;
        a.student_answer = "x = linspace(0, 1, 10);\ny = x .^ 2;";
        a.is_correct = k % 3 == 0;
        a.attempt_number = static_cast<std::uint32_t>(k / 50 + 1);
        // Setting this for half the records, and the error fields only for wrong answers,
        // exercises both the NULL and the value path on each side.
        if (k % 2 == 0) a.time_spent_seconds = static_cast<std::uint32_t>(k % 600);
        if (!a.is_correct) {
            a.error_type = "wrong_value";
            a.error_tags = {"off_by_one", "indexing"};
        }
        out.push_back(std::move(a));
    }
    return out;
}

// The list is built on the first call and shared afterwards, so callers that time something should
// trigger it beforehand.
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

// The parameter numbers must match the bind calls in save_direct. Saving an id that already exists
// replaces its row.
const char* insert_sql =
    "INSERT OR REPLACE INTO attempts (id, question_id, stage_id, module_id, course_id, student_answer, "
    "is_correct, attempt_number, time_spent_seconds, hints_used, error_type, error_tags, timestamp) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

// list_direct reads these columns by position, counting from 0, so a changed order must be changed
// there too.
const char* select_sql =
    "SELECT id, question_id, stage_id, module_id, course_id, student_answer, is_correct, attempt_number, "
    "time_spent_seconds, hints_used, error_type, error_tags, timestamp FROM attempts "
    "WHERE course_id = ?1 ORDER BY timestamp ASC";

// The repository's connection settings: URI names, no SQLite mutex, extended codes, busy time-out, WAL.
sqlite3* open_direct(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    // With SQLITE_OPEN_NOMUTEX the connection may not be used by two threads at once. Here each
    // stays on the benchmark's thread.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) throw std::runtime_error("open failed");
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    if (sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error("journal mode");
    }
    if (sqlite3_exec(db, create_sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error("schema");
    return db;
}

void bind_text(sqlite3_stmt* s, int i, const std::string& t) {
    // The explicit length keeps embedded zero bytes. SQLITE_TRANSIENT makes SQLite take its own
    // copy, which the JSON text in save_direct relies on, as that temporary is gone before the
    // statement runs.
    sqlite3_bind_text64(s, i, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Prepares, runs and finalizes one statement per call, so preparation is part of the measured
// cost. Outside an explicit transaction each call also commits on its own. noinline keeps it a
// real call in the timing loop.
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
    // An absent value is stored as NULL, not 0, so that list_direct can restore it as absent.
    if (a.time_spent_seconds) sqlite3_bind_int64(s, 9, *a.time_spent_seconds); else sqlite3_bind_null(s, 9);
    sqlite3_bind_int64(s, 10, a.hints_used);
    if (a.error_type) bind_text(s, 11, *a.error_type); else sqlite3_bind_null(s, 11);
    // Tags are stored as a JSON array in text form, with an empty list written as [].
    bind_text(s, 12, nlohmann::json(a.error_tags).dump());
    bind_text(s, 13, a.timestamp);
    if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_finalize(s);
}

// The bytes are copied because SQLite's pointer is only valid until the next step or finalize. The
// column must not be NULL, since there would be no text to copy, so nullable columns are checked
// by the caller.
std::string column_text(sqlite3_stmt* s, int col) {
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, col)),
                       static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
}

// A JSON array of strings; anything else (or NULL) is an empty list, as the repository reads it.
std::vector<std::string> column_tags(sqlite3_stmt* s, int col) {
    if (sqlite3_column_type(s, col) != SQLITE_TEXT) return {};
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    // The last argument turns exceptions off. Malformed text then yields a discarded value, which
    // is not an array and ends as an empty list.
    nlohmann::json j = nlohmann::json::parse(p, p + sqlite3_column_bytes(s, col), nullptr, false);
    std::vector<std::string> out;
    if (!j.is_array()) return out;
    for (const auto& e : j) {
        // One element of another type drops the whole list: ["a", 1] gives no tags, not just "a".
        if (!e.is_string()) return {};
        out.push_back(e.get<std::string>());
    }
    return out;
}

[[gnu::noinline]] std::vector<Attempt> list_direct(sqlite3* db, const std::string& course) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, select_sql, -1, &s, nullptr);
    bind_text(s, 1, course);
    std::vector<Attempt> out;
    // Rows arrive in timestamp order from the query, so the vector needs no sorting.
    while (sqlite3_step(s) == SQLITE_ROW) {
        Attempt a;
        a.error_tags = column_tags(s, 11);
        a.id = column_text(s, 0);
        a.question_id = column_text(s, 1);
        a.stage_id = column_text(s, 2);
        a.module_id = column_text(s, 3);
        a.course_id = column_text(s, 4);
        a.student_answer = column_text(s, 5);
        a.is_correct = sqlite3_column_int64(s, 6) != 0;
        a.attempt_number = static_cast<std::uint32_t>(sqlite3_column_int64(s, 7));
        // Reading NULL as an integer gives 0, so the type is checked first. The generated data
        // needs the distinction: record 0 has a time of 0 seconds, record 1 has none.
        if (sqlite3_column_type(s, 8) != SQLITE_NULL) a.time_spent_seconds = static_cast<std::uint32_t>(sqlite3_column_int64(s, 8));
        a.hints_used = static_cast<std::uint32_t>(sqlite3_column_int64(s, 9));
        if (sqlite3_column_type(s, 10) != SQLITE_NULL) a.error_type = column_text(s, 10);
        a.timestamp = column_text(s, 12);
        out.push_back(std::move(a));
    }
    sqlite3_finalize(s);
    return out;
}

// ---- side by side

// Runs `repository()` and `direct()` once per iteration, alternating which goes first, and reports the
// mean time of each per call.
template <class Repository, class Direct>
void side_by_side(benchmark::State& state, Repository&& repository, Direct&& direct) {
    Clock::duration repository_time{}, direct_time{};
    bool repository_first = true;
    for (auto _ : state) {
        // The callable is taken by reference, so state it carries persists between iterations.
        auto time = [](auto& call) {
            auto t0 = Clock::now();
            call();
            return Clock::now() - t0;
        };
        // Swapping the order each time stops one side from always running on caches the other has
        // just warmed.
        if (repository_first) {
            repository_time += time(repository);
            direct_time += time(direct);
        } else {
            direct_time += time(direct);
            repository_time += time(repository);
        }
        repository_first = !repository_first;
    }
    auto per_call = [&](Clock::duration d) {
        // Always microseconds, whatever display unit the benchmark is registered with.
        return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(state.iterations());
    };
    state.counters["repository_us"] = per_call(repository_time);
    state.counters["c_api_us"] = per_call(direct_time);
    state.counters["ratio"] = per_call(repository_time) / per_call(direct_time);
}

// One save per side and iteration, each side into its own fresh database in the same folder.
void BM_SaveAttempt(benchmark::State& state) {
    auto dir = base_dir / "save";
    std::filesystem::create_directories(dir);
    auto repo = std::move(SqliteAttemptRepository::open(dir / "repository.db")).value();
    sqlite3* db = open_direct(dir / "direct.db");
    benchmark::DoNotOptimize(attempts().data());  // built before the clock runs
    // Each side has its own position, so both save the same sequence of records. With
    // attempt_count iterations each record is saved once per side, and the modulo would only wrap,
    // replacing rows, if more were run.
    std::size_t next_repository = 0, next_direct = 0;
    side_by_side(
        state,
        [&] {
            if (!repo->save(attempts()[next_repository++ % attempt_count])) state.SkipWithError("save failed");
        },
        [&] { save_direct(db, attempts()[next_direct++ % attempt_count]); });
    // Both connections are closed before their folder is deleted.
    sqlite3_close(db);
    repo.reset();
    std::filesystem::remove_all(dir);
}

// One listing of all 10,000 attempts per side and iteration, from one database written beforehand.
void BM_ListAttempts(benchmark::State& state) {
    auto dir = base_dir / "list";
    std::filesystem::create_directories(dir);
    auto file = dir / "self_teaching.db";
    sqlite3* db = open_direct(file);
    // One transaction around the 10,000 inserts avoids a commit for each row during this untimed
    // setup.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const Attempt& a : attempts()) save_direct(db, a);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Opened after the commit, so the repository sees the complete table.
    auto repo = std::move(SqliteAttemptRepository::open(file)).value();

    // Both sides must read the same records.
    auto from_repository = repo->list_by_course("course-1");
    // The first test guards the dereference. The comparison covers the order as well as the
    // fields, and the size check catches the case where both sides return the same incomplete
    // list.
    if (!from_repository || *from_repository != list_direct(db, "course-1") || from_repository->size() != attempt_count) {
        state.SkipWithError("the two sides read different lists");
    }
    side_by_side(
        state,
        [&] {
            // The list is local to the callable, so freeing it is timed, and the direct side below
            // does likewise.
            auto list = repo->list_by_course("course-1");
            benchmark::DoNotOptimize(list);
        },
        [&] {
            auto list = list_direct(db, "course-1");
            benchmark::DoNotOptimize(list);
        });
    state.SetItemsProcessed(state.iterations() * attempt_count);
    sqlite3_close(db);
    repo.reset();
    std::filesystem::remove_all(dir);
}

// Fixed iteration counts match the prepared data: one save per record, and fewer listings because
// each reads the whole table.
BENCHMARK(BM_SaveAttempt)->Iterations(attempt_count)->UseRealTime();
BENCHMARK(BM_ListAttempts)->Iterations(list_calls)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The scratch folder comes first because both benchmarks create their databases under it. Without
// one the program stops with exit code 1.
int main(int argc, char** argv) {
    base_dir = qv_bench::make_scratch_dir();
    if (base_dir.empty()) return 1;

    auto reporter = qv_bench::run_benchmarks(argc, argv);

    std::printf("\nPer call, both sides interleaved (databases in %s):\n", base_dir.parent_path().c_str());
    for (auto& [name, counters] : reporter.runs) {
        std::printf("  %-32s repository %10.3f us  SQLite C API %10.3f us  ratio %5.2f\n", name.c_str(),
                    counters["repository_us"].value, counters["c_api_us"].value, counters["ratio"].value);
    }
    std::error_code ec;
    // The error_code overload keeps a failed clean-up from throwing after the results are printed.
    std::filesystem::remove_all(base_dir, ec);
    return 0;
}
