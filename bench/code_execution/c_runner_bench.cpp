// A C hello-world answer run through the shared C runner (engine runner over the C engine, with
// the cjit stand-in on Debian's tcc), side by side in one run with starting the same stand-in on the
// same file directly (posix_spawn, output read through a pipe, waitpid). The summary prints both
// medians and their ratio (goal: at most 1.2).
//
//   build/bench/code_execution/code_execution_bench
#include "quorvel_core/calivorn-course-execution/code_runner.hpp"
#include "quorvel_core/calivorn-course-execution/jit/c.hpp"

#include "../support/side_by_side_run.hpp"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

extern char** environ;

namespace {

namespace fs = std::filesystem;
fs::path work_dir;  // made in main
fs::path source;

void BM_SharedCRunner(benchmark::State& state) {
    static const auto runner = std::make_shared<calivorn_course_execution::code_runner::EngineRunner>(
        std::make_shared<calivorn_course_execution::jit::c::CEngine>());
    for (auto _ : state) {
        auto r = runner->run(source, work_dir);
        if (!r || r->stdout != "hello\n") {
            state.SkipWithError("run failed");
            break;
        }
        benchmark::DoNotOptimize(r);
    }
}

void BM_DirectCjitStart(benchmark::State& state) {
    for (auto _ : state) {
        int out[2];
        if (::pipe(out) != 0) {
            state.SkipWithError("pipe");
            break;
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_addclose(&actions, out[0]);
        ::posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
        std::string tool = QV_CJIT_STANDIN, file = source.string();
        char* argv[] = {tool.data(), file.data(), nullptr};
        pid_t pid;
        int rc = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
        ::close(out[0]);
        int status = 0;
        if (rc == 0) ::waitpid(pid, &status, 0);
        if (rc != 0 || text != "hello\n") {
            state.SkipWithError("direct start failed");
            break;
        }
    }
}

BENCHMARK(BM_SharedCRunner)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(15);
BENCHMARK(BM_DirectCjitStart)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(15);

}  // namespace

int main(int argc, char** argv) {
    work_dir = qv_bench::make_scratch_dir();
    if (work_dir.empty()) return 1;
    source = work_dir / "hello.c";
    std::ofstream(source) << "#include <stdio.h>\nint main(void) { puts(\"hello\"); return 0; }\n";
    ::setenv("CJIT_BIN", QV_CJIT_STANDIN, 1);

    benchmark::Initialize(&argc, argv);
    struct Medians : benchmark::ConsoleReporter {
        double runner = 0, direct = 0;
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const Run& r : runs) {
                if (r.aggregate_name != "median") continue;
                double t = r.GetAdjustedRealTime();
                if (r.benchmark_name().find("SharedCRunner") != std::string::npos) runner = t;
                if (r.benchmark_name().find("DirectCjit") != std::string::npos) direct = t;
            }
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.runner > 0 && reporter.direct > 0)
        std::printf("\nmedian: shared C runner %.3f ms, direct cjit start %.3f ms, ratio %.3f (goal <= 1.2)\n",
                    reporter.runner, reporter.direct, reporter.runner / reporter.direct);
    std::error_code ec;
    fs::remove_all(work_dir, ec);
    return 0;
}
