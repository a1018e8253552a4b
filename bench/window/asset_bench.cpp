// Serving the largest embedded script through the application scheme's lookup (one Brotli decode into
// a fresh buffer), side by side with Debian's `brotli -d` decoding the same stream from a file to
// /dev/null (process start included: that is what a user of the tool waits for).
#include "window/assets.hpp"

#include "../support/side_by_side_run.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

// Times two ways of decoding one Brotli stream, the embedded script that is largest once read: in
// process through resolve_asset, and by starting the command line decoder for each iteration. Both
// benchmarks choose their entry through largest_script, so they work on the same data.
// RatioReporter notes the real time of each as its results are printed, and main divides the two
// after the runs.
extern char** environ;

namespace {

namespace window = calivorn_self_teaching_lib::window;

// Compares the sizes that read() returns, not the stored ones. On a tie the earlier entry stays,
// and the result is null when no script yields any bytes.
const window::AssetTable::Entry* largest_script() {
    const window::AssetTable::Entry* best = nullptr;
    std::size_t best_size = 0;
    for (const auto& e : window::embedded_assets().entries()) {
        if (!e.key.ends_with(".js")) continue;
        auto bytes = window::embedded_assets().read(e.key);
        if (bytes && bytes->size() > best_size) {
            best_size = bytes->size();
            best = &e;
        }
    }
    return best;
}

void BM_SchemeHandler(benchmark::State& state) {
    const auto* entry = largest_script();
    if (!entry) return state.SkipWithError("the embedded front end holds no script");
    const std::string url = "quorvel://localhost" + std::string(entry->key);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto answer = window::resolve_asset(window::embedded_assets(), url);
        if (!answer) return state.SkipWithError(answer.error().c_str());
        bytes = answer->body.size();
        benchmark::DoNotOptimize(answer->body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    state.SetLabel(std::string(entry->key));
}

void BM_BrotliCli(benchmark::State& state) {
    const auto* entry = largest_script();
    if (!entry) return state.SkipWithError("the embedded front end holds no script");
    auto dir = qv_bench::make_scratch_dir();
    auto file = dir / "stream.br";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(entry->stored.data()), static_cast<std::streamsize>(entry->stored.size()));
    // posix_spawnp wants an argument array of non-const char pointers ending in null, so the words
    // live in mutable strings that outlast the loop.
    std::string prog = "brotli", d = "-d", c = "-c", path = file.string();
    char* argv[] = {prog.data(), d.data(), c.data(), path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Applied in the child: its standard output becomes /dev/null, so no pipe or disk write adds
    // to the time.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "brotli", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("brotli is not installed");
            break;
        }
        int status = 0;
        // Waiting inside the loop puts the child's whole life into the measured time and reaps it
        // before the next start.
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("brotli -d failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_SchemeHandler)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BrotliCli)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    double ours = 0, theirs = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Matched by prefix because UseRealTime adds a suffix to the registered name. Both
            // benchmarks use milliseconds, so the two values can be divided directly.
            if (run.benchmark_name().starts_with("BM_SchemeHandler")) ours = run.GetAdjustedRealTime();
            if (run.benchmark_name().starts_with("BM_BrotliCli")) theirs = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A benchmark left out by a filter keeps its field at 0, and then no ratio is printed. 12 ms
    // against 10 ms prints 1.20.
    if (reporter.ours > 0 && reporter.theirs > 0)
        std::printf("scheme handler / brotli -d: %.2f (goal: at most 1.50)\n", reporter.ours / reporter.theirs);
    return 0;
}
