// What the side-by-side benchmarks share: a scratch folder on tmpfs where there is one (so that the
// disk's flushing does not drown the difference), and a reporter that keeps each run's counters for
// the summary printed after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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

}  // namespace qv_bench
