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

#include <cstdio>
#include <cstdlib>
#include <fstream>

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
        if (qv_bench::spawn_and_read(QV_CJIT_STANDIN, source.string(), work_dir) != "hello\n") {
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
    qv_bench::MedianPairReporter reporter("SharedCRunner", "DirectCjit");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.print_summary("shared C runner", "direct cjit start", 1.2);
    std::error_code ec;
    fs::remove_all(work_dir, ec);
    return 0;
}
