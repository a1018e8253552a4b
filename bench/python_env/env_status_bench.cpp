// list_python_env_statuses over 20 per-course environments holding 50,000 files in all, side by
// side in one run with `du -sb` over the same folders. The summary prints both medians and their
// ratio (goal: at most 1.5).
//
//   build/bench/python_env/python_env_status_bench
#include "commands/course_env.hpp"
#include "config/paths.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/course_model/course.hpp"

#include "../support/side_by_side_run.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using Repo = calivorn_course_manager::repository::sqlite::SqliteRepository;

// 20 courses of 2,500 files make the 50,000 module files that both sides walk; the folders and
// each course's manifest.json come on top.
constexpr int kCourses = 20;
constexpr int kFilesPerCourse = 2500;

fs::path scratch;  // made in main
// Opened by make_courses and released at the end of main, before the folder holding its database
// is removed.
std::shared_ptr<Repo> repo;
// One shell command that names every .venv folder, put together while the files are written so
// that du covers the same environments.
std::string du_command;

void write(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Courses stored with their own environment, each a tree of small files like a venv's.
bool make_courses() {
    auto opened = Repo::open(scratch / "db.sqlite");
    if (!opened) return false;
    repo = *opened;
    du_command = "du -sb";
    const std::string filler(300, 'x');
    for (int c = 0; c < kCourses; ++c) {
        const std::string id = "course" + std::to_string(c);
        const std::string manifest = R"({"id":")" + id + R"(","title":"T","description":"","version":"1","modules":[],)"
                                     R"("knowledgeGraph":[],"pythonRuntime":{"preferSharedVenv":false}})";
        // main sets HOME to the scratch folder before calling make_courses, so a courses folder
        // resolved from HOME lands there and not in the user's own.
        const fs::path dir = calivorn_self_teaching_lib::config::courses_dir() / id;
        write(dir / "manifest.json", manifest);
        // The files fall into 50 packages of 50 each, 100 to 299 bytes long, always within the
        // 300-byte filler: f = 2499 becomes pkg49/m2499.py with 100 + 99 = 199 bytes.
        for (int f = 0; f < kFilesPerCourse; ++f) {
            write(dir / ".venv" / "lib" / ("pkg" + std::to_string(f % 50)) / ("m" + std::to_string(f) + ".py"),
                  std::string_view(filler).substr(0, 100 + f % 200));
        }
        auto course = ::course_model::Course::from_json(manifest);
        if (!course || !repo->save_course(*course, manifest)) return false;
        // The quotes keep a folder whose path holds a space as one shell word.
        du_command += " '" + (dir / ".venv").string() + "'";
    }
    du_command += " > /dev/null";
    return true;
}

void BM_ListPythonEnvStatuses(benchmark::State& state) {
    for (auto _ : state) {
        auto r = calivorn_self_teaching_lib::commands::course::list_python_env_statuses(*repo);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(r->text().size());
    }
}

void BM_DuSb(benchmark::State& state) {
    for (auto _ : state) {
        // std::system goes through a shell, so its start-up is part of the time measured for du.
        if (std::system(du_command.c_str()) != 0) {
            state.SkipWithError("du failed");
            break;
        }
    }
}

// Each of the seven repetitions reports its mean over three iterations, so the median in the
// summary is taken over seven values.
BENCHMARK(BM_ListPythonEnvStatuses)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->Iterations(3);
BENCHMARK(BM_DuSb)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->Iterations(3);

// Sorts its own copy, so the reporter's lists keep their order. Seven values give v[3]; an even
// count gives the upper of the two middle ones.
double median_ms(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

class TimesReporter : public qv_bench::CountersReporter {
public:
    std::vector<double> ours, theirs;
    void ReportRuns(const std::vector<Run>& r) override {
        for (const Run& run : r) {
            // Repetitions also yield aggregate rows (mean, median, deviation), which would
            // otherwise be counted as samples.
            if (run.run_type != Run::RT_Iteration) continue;
            (run.benchmark_name().find("ListPythonEnvStatuses") != std::string::npos ? ours : theirs)
                .push_back(run.GetAdjustedRealTime());
        }
        CountersReporter::ReportRuns(r);
    }
};

}  // namespace

int main(int argc, char** argv) {
    scratch = qv_bench::make_scratch_dir();
    if (scratch.empty()) return 1;
    ::setenv("HOME", scratch.c_str(), 1);
    ::unsetenv("USERPROFILE");
    if (!make_courses()) return 1;
    benchmark::Initialize(&argc, argv);
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double ours = median_ms(reporter.ours), theirs = median_ms(reporter.theirs);
    std::printf("list_python_env_statuses median %.2f ms, du -sb median %.2f ms, ratio %.2f (goal <= 1.5)\n", ours,
                theirs, theirs > 0 ? ours / theirs : 0.0);
    // Lets go of the database before its folder is deleted.
    repo.reset();
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
