// The start-up assignment of attempts and mistake-book entries stored without a course, on a large old
// store (42 courses of 2,500 questions each, 85,003 attempts of which 35,000 have no course, 74,683
// entries of which 58,001 have none), while the page's commands are asked in a loop through the
// functions the commands call. Side by side: the same commands on the store alone, and the same
// store's assignment in one transaction. The store lives in the temporary folder (on disk, as the
// program's does, so that each commit's flush is counted).
#include "commands/attempt.hpp"
#include "commands/attempt_submit.hpp"
#include "commands/course.hpp"
#include "commands/progress.hpp"

#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"
#include "quorvel_core/calivorn-course-manager/validation_service/mock_runner.hpp"

#include "../support/side_by_side_run.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace repo = calivorn_course_manager::repository;
namespace sqlite = repo::sqlite;
namespace host = calivorn_self_teaching_lib::host;
namespace commands = calivorn_self_teaching_lib::commands;
using Clock = std::chrono::steady_clock;

constexpr int course_count = 42;
constexpr int modules_per_course = 5;
constexpr int stages_per_module = 10;
constexpr int questions_per_stage = 50;
constexpr int questions_per_course = modules_per_course * stages_per_module * questions_per_stage;  // 2,500
// 50,003 of these keep their course. The count has no common factor with 30011, which the choice
// of unscoped rows in build_store relies on.
constexpr int attempt_count = 85'003;
constexpr int unscoped_attempts = 35'000;
// The remaining 16,682 entries are stored with a course.
constexpr int entry_count = 74'683;
constexpr int unscoped_entries = 58'001;

std::filesystem::path base_dir;  // made in main
// Built once by build_store and then only copied, because an assignment uses up the unscoped rows
// it works on.
std::filesystem::path template_db;

// Two digits are enough for 42 courses: c00 to c41.
std::string course_id(int c) {
    char id[8];
    std::snprintf(id, sizeof id, "c%02d", c);
    return id;
}

// Question q of course c; no two courses share an id.
std::string question_id(int c, int q) {
    // The longest id, such as c41-q2499, has nine characters and fits the buffer with its
    // terminator.
    char id[16];
    std::snprintf(id, sizeof id, "c%02d-q%04d", c, q);
    return id;
}

// Modules hold 500 questions and stages 50, both counted through the whole course: question 1234
// is in m2 and s24. manifest must number them the same way, or the stored attempts would name a
// module or stage that does not hold their question.
std::string module_of(int q) {
    return "m" + std::to_string(q / (stages_per_module * questions_per_stage));
}
std::string stage_of(int q) {
    return "s" + std::to_string(q / questions_per_stage);
}

// The course as JSON, with all 2,500 questions under the ids that question_id, module_of and
// stage_of give, so that the rows written by build_store refer to questions the course really
// holds.
std::string manifest(int c) {
    nlohmann::json modules = nlohmann::json::array();
    for (int m = 0; m < modules_per_course; ++m) {
        nlohmann::json stages = nlohmann::json::array();
        for (int s = 0; s < stages_per_module; ++s) {
            nlohmann::json questions = nlohmann::json::array();
            for (int k = 0; k < questions_per_stage; ++k) {
                // The inverse of module_of and stage_of: m = 2, s = 4, k = 34 gives (2 * 10 + 4) *
                // 50 + 34 = 1234.
                const int q = (m * stages_per_module + s) * questions_per_stage + k;
                questions.push_back({{"id", question_id(c, q)},
                                     {"content", "What is six times seven?"},
                                     {"validation", {{"validationType", "exact"}, {"correctAnswer", "42"}}}});
            }
            // The id counts stages through the course while orderIndex starts again at 0 in each
            // module: the fifth stage of m2 is s24 with orderIndex 4.
            stages.push_back({{"id", "s" + std::to_string(m * stages_per_module + s)},
                              {"title", "Stage"},
                              {"orderIndex", s},
                              {"type", "quiz"},
                              {"allowSkip", false},
                              {"questions", questions}});
        }
        modules.push_back({{"id", "m" + std::to_string(m)},
                           {"title", "Module"},
                           {"description", ""},
                           {"orderIndex", m},
                           {"prerequisites", nlohmann::json::array()},
                           {"stages", stages}});
    }
    return nlohmann::json{{"id", course_id(c)}, {"title", "Course " + course_id(c)},
                          {"description", ""},  {"version", "1"},
                          {"modules", modules}, {"knowledgeGraph", nlohmann::json::array()}}
        .dump();
}

void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // The message belongs to SQLite, so it is copied before being freed and thrown.
        std::string text = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error(text);
    }
}

// One prepared statement used for many rows: bind the values by chained calls, then run(). It must
// be finalized before its connection closes, which is why build_store gives each one a block of
// its own.
struct Insert {
    Insert(sqlite3* db, const char* sql) : db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Insert() { sqlite3_finalize(s); }
    Insert& text(int i, const std::string& t) {
        // Parameters count from 1. SQLITE_TRANSIENT makes SQLite take its own copy, which is
        // needed because callers pass temporary strings that are gone before a later bind or step.
        sqlite3_bind_text64(s, i, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        return *this;
    }
    Insert& i64(int i, std::int64_t v) {
        sqlite3_bind_int64(s, i, v);
        return *this;
    }
    void run() {
        if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        // Makes the statement ready for the next row. A reset keeps the bound values, so a
        // parameter that is not bound again would carry over from the row before.
        sqlite3_reset(s);
    }
    sqlite3* db;
    sqlite3_stmt* s = nullptr;
};

// The store: the current schema made by opening the repositories, then the rows written directly.
// Attempts and entries spread over every course; a third of the entries with a course share their
// question with an entry without one, so that the assignment merges them.
void build_store(const std::filesystem::path& file) {
    (void)sqlite::SqliteRepository::open(file).value();
    (void)sqlite::SqliteProgressRepository::open(file).value();
    (void)sqlite::SqliteAttemptRepository::open(file).value();
    (void)sqlite::SqliteMistakeBookRepository::open(file).value();
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open failed");
    // All 159,728 rows go into one transaction; a commit for each would flush the disk that many
    // times.
    exec(db, "BEGIN");
    {
        Insert course(db,
                      "INSERT INTO courses (id, title, description, version, manifest_json, imported_at, "
                      "updated_at) VALUES (?1, ?2, '', '1', ?3, ?4, ?4)");
        for (int c = 0; c < course_count; ++c)
            course.text(1, course_id(c))
                .text(2, "Course " + course_id(c))
                .text(3, manifest(c))
                .text(4, std::to_string(1600000000000LL + c * 1000))
                .run();
    }
    {
        Insert attempt(db,
                       "INSERT INTO attempts (id, question_id, stage_id, module_id, course_id, student_answer, "
                       "is_correct, attempt_number, error_tags, timestamp) VALUES (?1, ?2, ?3, ?4, ?5, "
                       "'x = 41', ?6, 1, '[]', ?7)");
        for (int k = 0; k < attempt_count; ++k) {
            // Attempt k goes to course k mod 42 and question 7919 k mod 2500. For k = 43 that is
            // course c01 and question 517, in m1 and s10.
            const int c = k % course_count;
            const int q = static_cast<int>((static_cast<long long>(k) * 7919) % questions_per_course);
            // Differs for every k, which keeps the attempt ids below distinct even where a
            // question comes up again.
            const std::string stamp = std::to_string(1650000000000LL + k * 1000LL);
            // Exactly unscoped_attempts of them, spread over the table: k -> 30011 k is a permutation.
            const bool unscoped = static_cast<long long>(k) * 30011 % attempt_count < unscoped_attempts;
            // For k = 43, 43 * 30011 mod 85003 = 15428, below 35,000, so the row has no course.
            // The product is taken as long long because it passes the range of int for large k.
            const std::string course = unscoped ? "" : course_id(c);
            // The id names the course even when the course_id column is left empty.
            attempt.text(1, course_id(c) + ":" + question_id(c, q) + ":" + stamp)
                .text(2, question_id(c, q))
                .text(3, stage_of(q))
                .text(4, module_of(q))
                .text(5, course)
                .i64(6, k % 3 == 0)
                .text(7, stamp)
                .run();
        }
    }
    {
        Insert entry(db,
                     "INSERT INTO mistake_book (id, course_id, question_id, question_snapshot_json, status, "
                     "review_count, notes, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'active', ?5, ?6, ?7, ?8)");
        const std::string snapshot = R"({"content":"What is six times seven?","id":"q","validation":)"
                                     R"({"correctAnswer":"42","validationType":"exact"}})";
        // j mod 42 and j / 42 give a different pair of course and question for each j, so no
        // question gets two entries here. The questions reach 1380: j = 58000 is question 1380 of
        // c40.
        for (int j = 0; j < unscoped_entries; ++j) {
            const int c = j % course_count, q = j / course_count;
            entry.text(1, "mb:" + question_id(c, q))
                .text(2, "")
                .text(3, question_id(c, q))
                .text(4, snapshot)
                .i64(5, 2)
                .text(6, "an old note")
                .text(7, "1600000000000")
                .text(8, "1600000000001")
                .run();
        }
        // Questions go up in threes, from 0 to 1191, all of which the loop above has covered for
        // every course. Each of these 16,682 entries therefore has a counterpart without a course:
        // j = 43 is question 3 of c01.
        for (int j = 0; j < entry_count - unscoped_entries; ++j) {
            const int c = j % course_count, q = j / course_count * 3;
            // The course in the id keeps it apart from the counterpart's: mb:c01:c01-q0003 here,
            // mb:c01-q0003 above.
            entry.text(1, "mb:" + course_id(c) + ":" + question_id(c, q))
                .text(2, course_id(c))
                .text(3, question_id(c, q))
                .text(4, snapshot)
                .i64(5, 1)
                .text(6, "")
                .text(7, "1700000000000")
                .text(8, "1700000000001")
                .run();
        }
    }
    exec(db, "COMMIT");
    sqlite3_close(db);
}

// Rows still without a course: none once the assignment is done, since a course holds every question.
long long rows_left(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // Stays -1 when the query fails, so a failure cannot be read as a finished assignment.
    long long n = -1;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT (SELECT COUNT(*) FROM attempts WHERE course_id = '') + "
                           "(SELECT COUNT(*) FROM mistake_book WHERE course_id = '')",
                           -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

// A fresh copy of the store for one run.
std::filesystem::path fresh_store(const std::string& name) {
    const auto dir = base_dir / name;
    // Clears what an earlier run under the same name left, since copy_file refuses to overwrite an
    // existing file.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Only the database file itself is copied, with no journal beside it, so nothing may be
    // writing to the template at this time.
    std::filesystem::copy_file(template_db, dir / "self_teaching.db");
    return dir / "self_teaching.db";
}

// Accepts every event and channel message and drops it, answering success, so that submit_attempt
// can run without a user interface.
class QuietHost final : public host::Host {
public:
    qv::Status<std::string> emit(std::string_view, std::string_view) override { return {}; }
    qv::Status<std::string> send_channel(std::uint32_t, std::string_view) override { return {}; }
};

// The repositories opened as start-up opens them, and the service that judges answers.
struct Program {
    explicit Program(const std::filesystem::path& file)
        : courses(sqlite::SqliteRepository::open(file).value()),
          progress(sqlite::SqliteProgressRepository::open(file).value()),
          attempts(sqlite::SqliteAttemptRepository::open(file).value()),
          mistakes(sqlite::SqliteMistakeBookRepository::open(file).value()),
          service(calivorn_course_manager::interactive_service::InteractiveValidationService::startup(
              std::make_shared<calivorn_course_manager::validation_service::MockRunner>(), attempts, mistakes, progress,
              nullptr)) {}

    // What start-up runs in the background: the attempts, then the mistake book.
    qv::Status<std::string> assign(const sqlite::AssignmentPace& pace) {
        // A failure here ends the assignment before the mistake book is touched.
        if (auto done = attempts->assign_unscoped(pace); !done) return qv::fail(done.error().to_string());
        if (auto done = mistakes->assign_unscoped(pace); !done) return qv::fail(done.error().to_string());
        return {};
    }

    // Members are initialised in the order they are declared, so service has to stay below the
    // repositories passed to its startup.
    std::shared_ptr<sqlite::SqliteRepository> courses;
    std::shared_ptr<sqlite::SqliteProgressRepository> progress;
    std::shared_ptr<sqlite::SqliteAttemptRepository> attempts;
    std::shared_ptr<sqlite::SqliteMistakeBookRepository> mistakes;
    std::shared_ptr<const calivorn_course_manager::interactive_service::InteractiveValidationService> service;
    QuietHost quiet;
};

// The order must match that of the calls in ask_round: the position alone ties a time to its name.
constexpr std::array<const char*, 5> command_names = {"get_progress", "get_attempt_history", "list_courses",
                                                      "get_mistake_book", "submit_attempt"};

// Each command's longest and total answer time over the rounds, and the failures with their texts.
struct Answers {
    std::array<double, command_names.size()> longest_ms{};
    std::array<double, command_names.size()> total_ms{};
    int rounds = 0;
    int failures = 0;
    std::string first_failure;

    // Zero when no round was asked, as can happen if the assignment ends before the first one
    // starts.
    double mean_ms(std::size_t k) const { return rounds ? total_ms[k] / rounds : 0; }
};

// One round: each command once, on the round's course and question.
void ask_round(Program& p, int round, Answers& out) {
    // The step of 37 has no factor in common with 2,500, so the rounds visit every question number
    // before one returns. Round 43 asks for question 1591 of c01.
    const int c = round % course_count;
    const int q = (round * 37) % questions_per_course;
    const std::string course = course_id(c), question = question_id(c, q);
    // The calls capture this function's locals by reference, so they must not outlive the round.
    const std::array<std::function<host::Outcome()>, command_names.size()> calls = {
        [&] { return commands::progress::get_progress(*p.courses, *p.progress, course); },
        [&] { return commands::attempt::get_attempt_history(*p.attempts, question, course); },
        [&] { return commands::course::list_courses(*p.courses); },
        [&] { return commands::attempt::get_mistake_book(*p.mistakes); },
        [&] {
            // 41 is a wrong answer, since the manifest gives 42 as the correct one for each
            // question.
            return commands::attempt::submit_attempt(p.quiet, *p.courses, p.service,
                                                     {question, stage_of(q), module_of(q), course, "41", 12});
        },
    };
    for (std::size_t k = 0; k < calls.size(); ++k) {
        const auto t0 = Clock::now();
        auto answer = calls[k]();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // A failed answer is timed like the others; report_answers marks the run when there was
        // one.
        out.longest_ms[k] = std::max(out.longest_ms[k], ms);
        out.total_ms[k] += ms;
        if (!answer) {
            // The counter goes up on each failure, but only the first text is kept.
            if (out.failures++ == 0) out.first_failure = std::string(command_names[k]) + ": " + answer.error();
        }
    }
    ++out.rounds;
}

void report_answers(benchmark::State& state, const Answers& a) {
    // main looks these counters up by command name plus suffix, so the suffixes have to be the
    // same in both places.
    for (std::size_t k = 0; k < command_names.size(); ++k) {
        state.counters[std::string(command_names[k]) + "_longest_ms"] = a.longest_ms[k];
        state.counters[std::string(command_names[k]) + "_mean_ms"] = a.mean_ms(k);
    }
    state.counters["rounds"] = a.rounds;
    state.counters["failures"] = a.failures;
    if (a.failures) state.SkipWithError(("a command failed: " + a.first_failure).c_str());
}

// Fewer than the 42 courses, so each of these rounds asks about a different one.
constexpr int alone_rounds = 20;

// The commands on the store before anything was assigned, nothing else running.
void BM_CommandsAlone(benchmark::State& state) {
    for (auto _ : state) {
        // Copying and opening the store fall within the row's own real time. The figures that main
        // prints come from the counters, which cover the commands alone.
        Program p(fresh_store("alone"));
        Answers a;
        for (int r = 0; r < alone_rounds; ++r) ask_round(p, r, a);
        report_answers(state, a);
    }
}

// The assignment with the whole of each table's work in one transaction.
void BM_AssignmentInOneTransaction(benchmark::State& state) {
    for (auto _ : state) {
        Program p(fresh_store("one"));
        const auto t0 = Clock::now();
        // Both limits are set to their maximum, so neither the number of rows nor the time passed
        // splits the work.
        auto done = p.assign({.rows_per_transaction = std::numeric_limits<std::size_t>::max(),
                              .time_per_transaction = Clock::duration::max()});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        state.counters["assignment_s"] = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!done) state.SkipWithError(done.error().c_str());
    }
}

// The assignment as start-up runs it, alone and with the page's commands asked in a loop meanwhile.
void BM_Assignment(benchmark::State& state) {
    // 0 runs the assignment alone, 1 asks the commands beside it; the argument's name becomes part
    // of the run's name, by which main finds it.
    const bool with_commands = state.range(0) != 0;
    for (auto _ : state) {
        Program p(fresh_store("paced"));
        // Set last by the background thread. The loop below reads nothing else of that thread's
        // before the join, so this is the only variable of the two results that has to be atomic.
        std::atomic<bool> finished{false};
        qv::Status<std::string> done;
        double assignment_s = 0;
        const auto t0 = Clock::now();
        std::thread background([&] {
            // An empty pace takes the default limits, those of start-up.
            done = p.assign({});
            assignment_s = std::chrono::duration<double>(Clock::now() - t0).count();
            finished = true;
        });
        Answers a;
        if (with_commands)
            for (int r = 0; !finished; ++r) ask_round(p, r, a);
        // Only after the join may done and assignment_s be read, as the background thread writes
        // them without a lock. A round under way when the assignment ends is still asked to its
        // end and counted.
        background.join();
        // The time taken inside the thread, so that neither the store's copying nor the last
        // round's remainder is counted.
        state.SetIterationTime(assignment_s);
        state.counters["assignment_s"] = assignment_s;
        // The folder name must be the one given to fresh_store above. The count uses a connection
        // of its own while the program's repositories are still open.
        state.counters["rows_left"] = static_cast<double>(rows_left(base_dir / "paced" / "self_teaching.db"));
        if (with_commands) report_answers(state, a);
        if (!done) state.SkipWithError(done.error().c_str());
    }
}

// One iteration per run, because each needs a new copy of the store; the rounds supply the
// repeated samples.
BENCHMARK(BM_CommandsAlone)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AssignmentInOneTransaction)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Assignment)
    ->ArgName("with_commands")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // Not make_scratch_dir, which prefers /dev/shm: in memory a commit's flush would cost next to
    // nothing.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    base_dir = tmpl;
    // submit_attempt's activity log goes below the home folder: keep it in the scratch folder.
    ::setenv("HOME", base_dir.c_str(), 1);
    ::unsetenv("USERPROFILE");
    template_db = base_dir / "template.db";
    const auto t0 = Clock::now();
    // Needs base_dir and template_db set, and has to finish before the benchmarks, whose runs each
    // copy the template.
    build_store(template_db);
    std::printf("store built in %.1f s (%s)\n", std::chrono::duration<double>(Clock::now() - t0).count(),
                base_dir.c_str());

    auto reporter = qv_bench::run_benchmarks(argc, argv);
    // Searches for a part of the name, since the library appends details such as the iteration
    // count. Answers null when the run was filtered out on the command line; otherwise the pointer
    // leads into reporter.runs, which must not change while it is used.
    auto run = [&](const std::string& name) -> benchmark::UserCounters* {
        for (auto& [n, counters] : reporter.runs)
            if (n.find(name) != std::string::npos) return &counters;
        return nullptr;
    };
    const auto* alone = run("BM_CommandsAlone");
    const auto* one = run("BM_AssignmentInOneTransaction");
    // The slash keeps this from matching BM_AssignmentInOneTransaction.
    const auto* paced = run("BM_Assignment/with_commands:0");
    const auto* busy = run("BM_Assignment/with_commands:1");
    if (alone && busy) {
        // A command's wait is what its longest answer took beyond its own mean time alone; what it takes
        // alone (get_mistake_book reading every entry) is its own.
        std::printf(
            "\nEach command's answer (ms), the store alone and while the assignment runs; the longest wait "
            "is the longest answer beyond the mean alone (goal under 100):\n");
        std::printf("  %-20s %10s %10s %10s %10s %12s\n", "command", "alone mean", "alone max", "mean", "max",
                    "longest wait");
        for (const char* name : command_names) {
            // A counter that the run does not have reads as 0.
            auto at = [&](const benchmark::UserCounters* c, const std::string& key) {
                auto it = c->find(std::string(name) + key);
                return it == c->end() ? 0.0 : it->second.value;
            };
            // With a mean of 12 ms alone and a longest answer of 90 ms beside the assignment, the
            // wait is 78 ms; a longest answer below the mean counts as no wait.
            std::printf("  %-20s %10.1f %10.1f %10.1f %10.1f %12.1f\n", name, at(alone, "_mean_ms"),
                        at(alone, "_longest_ms"), at(busy, "_mean_ms"), at(busy, "_longest_ms"),
                        std::max(0.0, at(busy, "_longest_ms") - at(alone, "_mean_ms")));
        }
    }
    if (one && paced && busy) {
        // The yardstick for both ratios: 6 s in short transactions against 4 s in one prints as
        // 1.50 times.
        const double once = one->at("assignment_s").value;
        std::printf(
            "\nAssignment (goal under 10 s and at most twice one transaction): one transaction %.2f s; short "
            "transactions %.2f s alone (%.2f times), %.2f s beside the commands (%.2f times); rows left "
            "without a course %.0f\n",
            once, paced->at("assignment_s").value, paced->at("assignment_s").value / once,
            busy->at("assignment_s").value, busy->at("assignment_s").value / once, busy->at("rows_left").value);
    }
    std::error_code ec;
    // Each run's Program has been destroyed by now, so its repositories are released before their
    // files go. The error code keeps a failed removal from throwing.
    std::filesystem::remove_all(base_dir, ec);
    return 0;
}
