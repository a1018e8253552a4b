// What the side-by-side benchmarks share: a scratch folder on tmpfs where there is one (so that the
// disk's flushing does not drown the difference), and a reporter that keeps each run's counters for
// the summary printed after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

extern "C" char** environ;

namespace qv_bench {

// Keeps the counters of every run for the summary at the end.
class CountersReporter : public benchmark::ConsoleReporter {
public:
    std::vector<std::pair<std::string, benchmark::UserCounters>> runs;
    void ReportRuns(const std::vector<Run>& r) override {
        for (const Run& run : r) runs.emplace_back(run.benchmark_name(), run.counters);
        ConsoleReporter::ReportRuns(r);
    }
};

// A new empty folder below /dev/shm, else below the temporary folder; empty on failure.
inline std::filesystem::path make_scratch_dir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                                               : std::filesystem::temp_directory_path();
    std::string tmpl = (base / "qv-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return {};
    return tmpl;
}

// Starts `tool file` in `dir` (posix_spawn), reads its standard output through a pipe to the end and
// waits for it; none when it could not be started.
inline std::optional<std::string> spawn_and_read(std::string tool, std::string file, const std::filesystem::path& dir) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    ::posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    char* argv[] = {tool.data(), file.data(), nullptr};
    pid_t pid;
    const int rc = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    if (rc != 0) return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

// The console reporter that also prints, after the runs, the medians of the two benchmarks whose names
// contain `ours` and `theirs` and their ratio against the goal.
class MedianPairReporter : public benchmark::ConsoleReporter {
public:
    MedianPairReporter(std::string ours, std::string theirs) : ours_(std::move(ours)), theirs_(std::move(theirs)) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.aggregate_name != "median") continue;
            if (r.benchmark_name().find(ours_) != std::string::npos) ours_ms_ = r.GetAdjustedRealTime();
            if (r.benchmark_name().find(theirs_) != std::string::npos) theirs_ms_ = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void print_summary(const char* ours_label, const char* theirs_label, double goal) const {
        if (ours_ms_ > 0 && theirs_ms_ > 0)
            std::printf("\nmedian: %s %.3f ms, %s %.3f ms, ratio %.3f (goal <= %.1f)\n", ours_label, ours_ms_,
                        theirs_label, theirs_ms_, ours_ms_ / theirs_ms_, goal);
    }

private:
    std::string ours_, theirs_;
    double ours_ms_ = 0, theirs_ms_ = 0;
};

// Runs both sides of one iteration, the first of them alternating from one call to the next.
template <class Ours, class Theirs>
void run_alternating(bool& ours_first, Ours&& ours, Theirs&& theirs) {
    if (ours_first) {
        ours();
        theirs();
    } else {
        theirs();
        ours();
    }
    ours_first = !ours_first;
}

// Runs the registered benchmarks and returns their counters.
inline CountersReporter run_benchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CountersReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter;
}

// The peak resident size (kB) of this process, from /proc/self/status.
inline long own_peak_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// A command's output read as the peak (kB) that the process it ran reported for itself.
inline long reported_peak_kb(const std::string& command) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    return ::pclose(p) == 0 && got ? std::strtol(line, nullptr, 10) : -1;
}

// python3 kept running a script that, on each line "go" it reads, does its work once and answers the
// seconds taken on a line of its own.
class PythonWorker {
public:
    PythonWorker(const char* python, const std::string& script, const std::string& arg) {
        int to_child[2], from_child[2];
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(to_child[0], 0);
            ::dup2(from_child[1], 1);
            ::close(to_child[1]);
            ::close(from_child[0]);
            ::execl(python, python, "-c", script.c_str(), arg.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        in_ = ::fdopen(to_child[1], "w");
        out_ = ::fdopen(from_child[0], "r");
    }
    ~PythonWorker() {
        std::fclose(in_);
        std::fclose(out_);
        ::waitpid(pid_, nullptr, 0);
    }
    PythonWorker(const PythonWorker&) = delete;
    PythonWorker& operator=(const PythonWorker&) = delete;

    double run_once() {
        std::fputs("go\n", in_);
        std::fflush(in_);
        char line[64];
        if (!std::fgets(line, sizeof line, out_)) {
            std::fprintf(stderr, "the python3 side failed\n");
            std::abort();
        }
        return std::strtod(line, nullptr);
    }

private:
    pid_t pid_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

// Times `ours` beside one run of the worker per iteration, the first of them alternating, and reports
// each side's milliseconds per call (ours_ms, theirs_ms) and their ratio. Use with UseManualTime().
template <class Ours>
void run_beside_worker(benchmark::State& state, PythonWorker& worker, Ours&& ours) {
    double our_s = 0, their_s = 0;
    bool ours_first = true;
    for (auto _ : state) {
        double s = 0;
        run_alternating(
            ours_first,
            [&] {
                const auto t0 = std::chrono::steady_clock::now();
                ours();
                s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            },
            [&] { their_s += worker.run_once(); });
        our_s += s;
        state.SetIterationTime(s);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = our_s / runs * 1e3;
    state.counters["theirs_ms"] = their_s / runs * 1e3;
    state.counters["ratio"] = our_s / their_s;
}

}  // namespace qv_bench
