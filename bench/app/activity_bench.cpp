// The daily figures and the learning summary rebuilt from a 1,000,000-line activity log, side by
// side with Debian's python3 doing the same per-day sums over the same file with a json.loads loop
// (and writing the same cache). Each iteration removes the cache, times the command, then runs the
// Python script, which times its own work (interpreter start-up excluded). Runs on tmpfs where
// there is one, under a temporary home folder.
#include "commands/activity.hpp"
#include "config/paths.hpp"

#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

#include "../support/side_by_side_run.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace activity = calivorn_self_teaching_lib::commands::activity;
namespace sqlite = calivorn_course_manager::repository::sqlite;
using Clock = std::chrono::steady_clock;

// At 95 seconds an event, a million lines span 95,000,000 seconds, about 1,100 days, so the daily
// answer holds about that many entries. The table heading in main spells this number out by hand
// and has to change with it.
constexpr int lines = 1000000;

// Takes the log path, the mode and the output path. In daily mode each day holds a list of
// attempts, correct attempts, stages and seconds; any other mode builds the summary. Streaks come
// from the sorted days: 2023-01-01, 01-02 and 01-04 give runs of 1, 2 and 1, so the longest is 2.
// The elapsed time has to stay the only thing printed, since run_python reads the first line of
// the output as a number.
constexpr std::string_view python_script = R"py(
import json, sys, time

path, mode, out = sys.argv[1], sys.argv[2], sys.argv[3]
t0 = time.perf_counter()
days = {}
attempts = correct = stages = study = attempt_secs = 0
active = set()
with open(path, encoding="utf-8") as f:
    for line in f:
        try:
            r = json.loads(line)
        except ValueError:
            continue
        kind = r["kind"]
        ts = r["timestamp"]
        secs = r.get("timeSpentSeconds") or 0
        if mode == "daily":
            key = ts[:10]
            d = days.get(key)
            if d is None:
                d = days[key] = [0, 0, 0, 0]
            if kind == "attempt_incorrect":
                d[0] += 1; d[3] += secs
            elif kind == "attempt_correct":
                d[0] += 1; d[1] += 1; d[3] += secs
            elif kind == "stage_completed":
                d[2] += 1
            elif kind == "study_time":
                d[3] += secs
        else:
            if kind in ("attempt_correct", "attempt_incorrect"):
                attempt_secs += secs
            if len(ts) < 10:
                continue
            active.add(ts[:10])
            if kind == "attempt_incorrect":
                attempts += 1
            elif kind == "attempt_correct":
                attempts += 1; correct += 1
            elif kind == "stage_completed":
                stages += 1
            elif kind == "study_time":
                study += secs
if mode == "daily":
    doc = {"generatedAt": "2025-01-01T00:00:00Z", "days": [
        {"date": k, "questionAttempts": v[0], "correctAttempts": v[1], "stagesCompleted": v[2],
         "timeSpentSeconds": v[3]} for k, v in sorted(days.items())]}
else:
    import datetime
    keys = sorted(active)
    longest = run = 1 if keys else 0
    for a, b in zip(keys, keys[1:]):
        nxt = (datetime.date.fromisoformat(a) + datetime.timedelta(days=1)).isoformat()
        run = run + 1 if nxt == b else 1
        longest = max(longest, run)
    doc = {"longestStreakDays": longest, "totalAttempts": attempts, "totalCorrect": correct,
           "totalStagesCompleted": stages, "totalTimeSpentSeconds": attempt_secs + study,
           "updatedAt": "2025-01-01T00:00:00Z", "legacyBaselineSeconds": attempt_secs}
with open(out, "w", encoding="utf-8") as f:
    json.dump(doc, f, indent=2, ensure_ascii=False)
print(time.perf_counter() - t0)
)py";

struct Fixture {
    fs::path home;
    fs::path script;
    std::shared_ptr<sqlite::SqliteRepository> courses;
    std::shared_ptr<sqlite::SqliteProgressRepository> progress;
    std::shared_ptr<sqlite::SqliteAttemptRepository> attempts;
    // Empty means the fixture is ready. Otherwise the repositories are unset, and side_by_side
    // skips the benchmark with this text before it touches them.
    std::string error;

    Fixture() {
        home = qv_bench::make_scratch_dir();
        if (home.empty()) {
            error = "no scratch folder";
            return;
        }
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("USERPROFILE");
        // Asked for only after HOME points into the scratch folder, so that the database and the
        // log land there and not in the real home folder.
        const fs::path db = calivorn_self_teaching_lib::config::app_data_dir() / "self_teaching.db";
        // SQLite creates a missing database file but not a missing folder.
        fs::create_directories(db.parent_path());
        auto c = sqlite::SqliteRepository::open(db);
        auto p = sqlite::SqliteProgressRepository::open(db);
        auto a = sqlite::SqliteAttemptRepository::open(db);
        if (!c || !p || !a) {
            error = "cannot open the repositories";
            return;
        }
        courses = *c;
        progress = *p;
        attempts = *a;
        script = home / "activity.py";
        // The unnamed stream closes at the end of this statement, so the script is complete on
        // disk before Python is started.
        std::ofstream(script) << python_script;
        write_log();
    }
    ~Fixture() {
        // The error_code form keeps a failed removal from throwing out of the destructor. An empty
        // home means that no scratch folder was made, so there is nothing to remove.
        std::error_code ec;
        if (!home.empty()) fs::remove_all(home, ec);
    }

    // Events of a learner over about three years: mostly attempts and study time, some stages
    // and imports, titles partly in Chinese.
    void write_log() {
        fs::create_directories(activity::records_dir());
        std::ofstream out(activity::records_dir() / "activity.jsonl", std::ios::binary);
        // The fixed seed gives the same log on every run. Each draw moves the sequence on, so
        // adding, dropping or reordering one changes all events after it.
        std::mt19937_64 rng(42);
        std::string buffer;
        const std::int64_t start = 1672531200;  // 2023-01-01T00:00:00Z
        for (int i = 0; i < lines; ++i) {
            activity::RecentActivityItem item;
            // The index keeps ids distinct even if two random parts are equal.
            item.id = "evt_" + std::to_string(rng()) + "-" + std::to_string(i);
            // One draw from 0 to 99 settles both title and kind: below 30 a correct attempt, 30 to
            // 49 an incorrect one, 50 to 89 study time, 90 to 96 a completed stage, 97 to 99 an
            // import. A pick of 31 is thus an incorrect attempt with the Chinese title.
            const unsigned pick = static_cast<unsigned>(rng() % 100);
            item.course_id = "course-" + std::to_string(rng() % 12);
            item.course_title = pick % 2 ? "线性代数入门" : "Signals and Systems";
            // The random part stays below the step of 95, so times strictly rise: event 1 falls 95
            // to 154 seconds after the start, event 2 at 190 or later. A day gets about 909
            // events.
            const std::int64_t t = start + static_cast<std::int64_t>(i) * 95 + static_cast<std::int64_t>(rng() % 60);
            char stamp[32];
            std::time_t tt = t;
            std::tm tm{};
            ::gmtime_r(&tt, &tm);
            // UTC with the date first, so the first ten characters are the day that the script
            // groups by, and sorting them as text sorts them by time.
            std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
            item.timestamp = stamp;
            if (pick < 50) {
                item.kind = pick < 30 ? "attempt_correct" : "attempt_incorrect";
                item.module_id = "m" + std::to_string(rng() % 8);
                item.module_title = "第" + std::to_string(rng() % 8) + "章";
                item.stage_id = "s" + std::to_string(rng() % 20);
                item.stage_title = "Stage title";
                item.question_id = "q" + std::to_string(rng() % 100);
                item.is_correct = pick < 30;
                // About a quarter of the attempts carry no time, which the script counts as 0
                // seconds.
                if (rng() % 4) item.time_spent_seconds = static_cast<std::uint32_t>(rng() % 600);
            } else if (pick < 90) {
                item.kind = "study_time";
                if (rng() % 2) item.stage_id = "s" + std::to_string(rng() % 20);
                item.time_spent_seconds = static_cast<std::uint32_t>(1 + rng() % 60);
                item.session_id = "sess-" + std::to_string(i / 50);
            } else if (pick < 97) {
                item.kind = "stage_completed";
                item.module_id = "m1";
                item.module_title = "Module";
                item.stage_id = "s" + std::to_string(rng() % 20);
                item.stage_title = "Stage title";
            } else {
                item.kind = "course_imported";
            }
            item.append_json(buffer);
            buffer += '\n';
            // Lines are gathered to just over 1 MiB before each write; what is left at the end is
            // written after the loop.
            if (buffer.size() > (1 << 20)) {
                out << buffer;
                buffer.clear();
            }
        }
        out << buffer;
    }

    // Runs the script and returns the seconds it reports, or a negative value.
    double run_python(const char* mode) const {
        const fs::path out = home / (std::string("py-") + mode + ".json");
        // The command goes through a shell, and the single quotes keep paths with spaces in one
        // piece.
        std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + (activity::records_dir() / "activity.jsonl").string() +
                          "' " + mode + " '" + out.string() + "'";
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) return -1;
        char buf[64] = {};
        bool got = std::fgets(buf, sizeof buf, p) != nullptr;
        // Closed whether or not a line came, because pclose also waits for the child and gives its
        // exit status. A time counts only if the script then ended with 0.
        int rc = ::pclose(p);
        return got && rc == 0 ? std::atof(buf) : -1;
    }
};

// Built on the first call, so both benchmarks share one log and one set of repositories, and its
// cost falls before any timed loop. It is destroyed when the program exits.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The command gets the fixture and returns a result that holds either an answer with text() or an
// error string. The mode goes to the script; the cache is the file name below the records folder.
template <class Command>
void side_by_side(benchmark::State& state, const char* mode, const char* cache, Command&& command) {
    Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    double cpp_total = 0, py_total = 0;
    std::size_t answer_size = 0;
    for (auto _ : state) {
        std::error_code ec;
        // Without this, iterations after the first would find the cache of the one before and no
        // longer measure a rebuild. The error code lets the first pass go on when there is no file
        // yet.
        fs::remove(activity::records_dir() / cache, ec);
        auto t0 = Clock::now();
        auto out = command(f);
        auto t1 = Clock::now();
        if (!out) {
            state.SkipWithError(out.error().c_str());
            return;
        }
        // Read after the second clock reading, so that it stays out of the measured time.
        answer_size = out->text().size();
        double cpp = std::chrono::duration<double>(t1 - t0).count();
        double py = f.run_python(mode);
        if (py < 0) {
            state.SkipWithError("python3 failed");
            return;
        }
        // With UseManualTime the library takes its time from here, so the Python run and the cache
        // removal do not count.
        state.SetIterationTime(cpp);
        cpp_total += cpp;
        py_total += py;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["cpp_s"] = cpp_total / n;
    state.counters["python_s"] = py_total / n;
    // A ratio of totals, which equals the ratio of the means; below 1 the C++ side is faster.
    // Totals of 1.5 and 6 seconds give 0.25.
    state.counters["ratio"] = cpp_total / py_total;
    state.counters["answer_bytes"] = static_cast<double>(answer_size);
    state.counters["lines"] = lines;
}

void BM_get_daily_activity_rebuild(benchmark::State& state) {
    side_by_side(state, "daily", "daily_activity.json", [](Fixture& f) {
        // As text these bounds sort before and after every real date, so the whole log is asked
        // for.
        return activity::get_daily_activity(*f.courses, *f.progress, *f.attempts, "0000-00-00", "9999-99-99");
    });
}

void BM_get_learning_activity_summary_rebuild(benchmark::State& state) {
    side_by_side(state, "summary", "learning_profile.json", [](Fixture& f) {
        return activity::get_learning_activity_summary(*f.courses, *f.progress, *f.attempts);
    });
}

BENCHMARK(BM_get_daily_activity_rebuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_get_learning_activity_summary_rebuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    auto reporter = qv_bench::run_benchmarks(argc, argv);
    std::printf("\n%-45s %10s %10s %8s\n", "rebuild from 1,000,000 lines", "C++ s", "python s", "ratio");
    for (const auto& [name, counters] : reporter.runs) {
        // A skipped benchmark has no counters, and at() would throw for a missing name, so 0 is
        // shown instead.
        auto get = [&](const char* k) { return counters.count(k) ? counters.at(k).value : 0.0; };
        std::printf("%-45s %10.3f %10.3f %8.2f\n", name.c_str(), get("cpp_s"), get("python_s"), get("ratio"));
    }
    return 0;
}
