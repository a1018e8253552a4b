// Importing a generated 200 MB course package (5,000 small deflated files and one 150 MB stored
// video) through import_course, side by side in one run with `unzip -q` of the same file into a
// fresh folder. The summary prints both medians, their ratio (goal: at most 1.3) and the import's
// peak memory growth (goal: under 64 MB).
//
//   build/bench/course_import/course_import_bench
#include "commands/course.hpp"
#include "commands/course_setup.hpp"
#include "config/paths.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"

#include "../support/side_by_side_run.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

namespace fs = std::filesystem;
// Builds one course archive, then times unpacking it in two ways, each repetition being a single
// pass into an empty folder. main sets both paths and generates the archive before the benchmarks
// start, because the benchmark functions read these globals. Each function deletes its output
// while the clock is paused. TimesReporter sorts the repetition times by benchmark name, and main
// reduces them to medians.
fs::path scratch;  // made in main
fs::path package;

// On Linux this is in kilobytes and is a high-water mark that never falls. Child processes are not
// included.
long max_rss_kb() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_ImportCourse(benchmark::State& state) {
    std::error_code made;
    // The home folder is moved into scratch before the database is opened or a course imported, so
    // code that looks up HOME works there and main's final removal clears it.
    fs::create_directories(scratch / "home", made);
    ::setenv("HOME", (scratch / "home").c_str(), 1);
    ::unsetenv("USERPROFILE");
    auto repo = calivorn_course_manager::repository::sqlite::SqliteRepository::open(scratch / "home" / "db.sqlite");
    if (!repo) {
        state.SkipWithError("database");
        return;
    }
    calivorn_self_teaching_lib::commands::course::ImportTasks tasks;
    // Read after the database is open, so only growth during the imports counts. Since the peak
    // never falls, a later repetition can report 0 even though it used as much memory as the
    // first.
    const long before = max_rss_kb();
    for (auto _ : state) {
        auto r = calivorn_self_teaching_lib::commands::course::import_course(**repo, tasks, package);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            break;
        }
        // Deleting thousands of files is not part of the import, and the next repetition needs an
        // empty courses folder.
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(calivorn_self_teaching_lib::config::courses_dir(), ec);
        state.ResumeTiming();
    }
    state.counters["peak_growth_MB"] = static_cast<double>(max_rss_kb() - before) / 1024.0;
}

void BM_Unzip(benchmark::State& state) {
    const auto target = scratch / "unzip";
    const std::string cmd = "unzip -q -o '" + package.string() + "' -d '" + target.string() + "'";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("unzip failed");
            break;
        }
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(target, ec);
        state.ResumeTiming();
    }
}

// One iteration per repetition gives five separate samples for the median.
BENCHMARK(BM_ImportCourse)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->Iterations(1);
BENCHMARK(BM_Unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->Iterations(1);

// The script takes the output path as its argument. Each small file has 8,000 random bytes that
// barely compress and 2,000 repeated ones that nearly vanish, so 5,000 files give about 40 MB. The
// video adds 150 MiB, or 157 MB. The Python code sits in shell double quotes, so its own strings
// use single quotes and inner double quotes are escaped.
const char* kMakePackage = R"(python3 -c "
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('bench/manifest.json', '{\"id\":\"bench\",\"title\":\"Bench\",\"description\":\"\",\"version\":\"1\",\"modules\":[],\"knowledgeGraph\":[]}')
    for i in range(5000):
        z.writestr(zipfile.ZipInfo('bench/files/%04d/part.txt' % i), os.urandom(8000) + b'x' * 2000, compress_type=zipfile.ZIP_DEFLATED, compresslevel=1)
    with z.open(zipfile.ZipInfo('bench/media/video.webm'), 'w', force_zip64=False) as f:
        for _ in range(150):
            f.write(os.urandom(1 << 20))
" )";

// Sorts a copy. Five samples give the element at index 2, an even count the upper of the middle
// two, and an empty list 0.
double median_ms(const std::vector<double>& v) {
    auto s = v;
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[s.size() / 2];
}

// Collects each repetition's time from the console reporter's runs.
class TimesReporter : public qv_bench::CountersReporter {
public:
    std::vector<double> ours, theirs;
    double growth = 0;
    void ReportRuns(const std::vector<Run>& r) override {
        for (const Run& run : r) {
            // Repetitions also produce aggregate rows such as mean and deviation, which must not
            // be mixed in as samples.
            if (run.run_type != Run::RT_Iteration) continue;
            // Expressed in the benchmark's own unit, which is milliseconds only because both
            // registrations ask for it.
            const double ms = run.GetAdjustedRealTime();
            if (run.benchmark_name().find("ImportCourse") != std::string::npos) {
                ours.push_back(ms);
                // The largest value is kept, since repetitions after the first may show little
                // growth.
                if (auto c = run.counters.find("peak_growth_MB"); c != run.counters.end())
                    growth = std::max(growth, static_cast<double>(c->second));
            } else {
                theirs.push_back(ms);
            }
        }
        CountersReporter::ReportRuns(r);
    }
};

}  // namespace

int main(int argc, char** argv) {
    scratch = qv_bench::make_scratch_dir();
    if (scratch.empty()) return 1;
    package = scratch / "course.zip";
    if (std::system((std::string(kMakePackage) + " '" + package.string() + "'").c_str()) != 0) return 1;
    std::error_code ec;
    std::printf("package: %.1f MB\n", static_cast<double>(fs::file_size(package, ec)) / 1e6);
    benchmark::Initialize(&argc, argv);
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double ours = median_ms(reporter.ours), theirs = median_ms(reporter.theirs);
    std::printf("import_course median %.1f ms, unzip -q median %.1f ms, ratio %.2f (goal <= 1.3); "
                "import peak memory growth %.1f MB (goal < 64), process peak %.1f MB\n",
                ours, theirs, theirs > 0 ? ours / theirs : 0.0, reporter.growth,
                static_cast<double>(max_rss_kb()) / 1024.0);
    fs::remove_all(scratch, ec);
    return 0;
}
