// download_course fetching a 1 GiB package from the loopback server, side by side with `curl -o`
// followed by `sha256sum` of the same address (what a user would run by hand). Each iteration runs
// both sides, in alternating order, into the same scratch folder (tmpfs where there is one), and
// removes the files afterwards. Also counted: progress messages per second of download_course and
// the growth of the process's peak resident memory during its download.
#include "commands/catalog.hpp"
#include "common/http/testing/server.hpp"
#include "lib/test_host.hpp"

#include "../support/side_by_side_run.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
namespace catalog = calivorn_self_teaching_lib::commands::catalog;
using calivorn_self_teaching_lib::TestHost;

std::filesystem::path base_dir;  // made in main
// 2^30 bytes, or 1 GiB, unless main replaces it from the environment before the benchmark starts.
std::uint64_t body_size = std::uint64_t{1} << 30;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // Including the colon makes the match cover the whole field name. strtol skips the blanks
        // after it and stops at the unit, so "VmRSS:   2048 kB" gives 2048; a missing field gives
        // -1 below.
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

// Resets the peak resident size to the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Times both sides within one benchmark and reports its own counters, since the framework's time
// per iteration covers the two downloads together.
void BM_DownloadCourse(benchmark::State& state) {
    qv::http::testing::StaticServer server;
    server.set("/course.zip", qv::http::testing::Reply()
                                  .send(qv::http::testing::Reply::head(200, "Content-Type: application/zip\r\nContent-Length: " +
                                                                                std::to_string(body_size) + "\r\n"))
                                  .generate(body_size));
    const std::string url = server.url() + "/course.zip";
    // Computed before the loop, so preparing the expected hash is not charged to download_course.
    const std::string expected = qv::http::testing::generated_sha256(body_size);
    const std::filesystem::path curl_file = base_dir / "curl-course.zip";
    // --fail turns an HTTP error into a non-zero exit code, and && then skips the hashing, so the
    // result of std::system covers both commands.
    const std::string curl_command = "curl -sS --fail -o '" + curl_file.string() + "' '" + url + "' && sha256sum '" +
                                     curl_file.string() + "' > /dev/null";
    auto host = TestHost::make();
    calivorn_self_teaching_lib::host::Channel channel(1, host);

    double ours = 0, theirs = 0, peak_growth_kib = 0, rate = 0;
    // The host's message list keeps growing over the iterations; this index marks where the
    // current download's messages begin.
    std::size_t messages_before = 0;
    bool ours_first = true;
    for (auto _ : state) {
        auto run_ours = [&] {
            // The peak has to be reset before the download, or an earlier, higher peak would hide
            // this run's growth. Growth is the peak afterwards less the resident size just before.
            reset_peak();
            long rss_before = status_kib("VmRSS");
            auto start = Clock::now();
            auto answer = catalog::download_course(url, expected, "course.zip", channel);
            double s = seconds(Clock::now() - start);
            if (!answer) state.SkipWithError(answer.error().c_str());
            peak_growth_kib = std::max<double>(peak_growth_kib, static_cast<double>(status_kib("VmHWM") - rss_before));
            auto all = host->channel_messages();
            std::size_t progress = 0;
            for (std::size_t i = messages_before; i < all.size(); ++i) {
                // Matches the start of the message; the comparison adds 1 for a progress message
                // and 0 for any other.
                progress += all[i].message.rfind("{\"type\":\"progress\"", 0) == 0;
            }
            messages_before = all.size();
            // Keeps the highest rate of any iteration: 12 messages in 2 s count as 6 per second.
            rate = std::max(rate, static_cast<double>(progress) / s);
            ours += s;
            // Done after the time is taken, so the deletion is not measured and the next run
            // starts without the file.
            std::filesystem::remove(catalog::download_dir_path() / "course.zip");
        };
        auto run_theirs = [&] {
            auto start = Clock::now();
            int rc = std::system(curl_command.c_str());
            theirs += seconds(Clock::now() - start);
            if (rc != 0) state.SkipWithError("curl or sha256sum failed");
            std::filesystem::remove(curl_file);
        };
        qv_bench::run_alternating(ours_first, run_ours, run_theirs);
    }
    double n = static_cast<double>(state.iterations());
    // The times are means per iteration, while the ratio divides the totals, which is the same as
    // dividing the means.
    state.counters["download_course_s"] = ours / n;
    state.counters["curl_sha256sum_s"] = theirs / n;
    state.counters["ratio"] = ours / theirs;
    state.counters["progress_per_s_max"] = rate;
    state.counters["peak_rss_growth_mib"] = peak_growth_kib / 1024.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body_size));
}

// Four iterations in alternating order let each side go first twice. Real time is used because
// curl and sha256sum work in child processes, whose CPU time this process's own clock would miss.
BENCHMARK(BM_DownloadCourse)->Iterations(4)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Has to precede run_benchmarks, as the server's reply and the expected hash are both built
    // from body_size. Text that is not a number gives 0.
    if (const char* size = std::getenv("QV_BENCH_DOWNLOAD_BYTES")) body_size = std::strtoull(size, nullptr, 10);
    base_dir = qv_bench::make_scratch_dir();
    if (base_dir.empty()) return 1;
    ::setenv("XDG_RUNTIME_DIR", base_dir.c_str(), 1);  // download_course writes below it
    auto reporter = qv_bench::run_benchmarks(argc, argv);
    std::printf("\n%llu bytes from 127.0.0.1, both sides interleaved (files in %s):\n",
                static_cast<unsigned long long>(body_size), base_dir.parent_path().c_str());
    // Prints the counters stored by BM_DownloadCourse, looked up by the same names, so renaming
    // one there means renaming it here.
    for (auto& [name, counters] : reporter.runs) {
        std::printf("  download_course %.3f s  curl -o + sha256sum %.3f s  ratio %.2f (goal <= 1.20)\n"
                    "  progress messages %.1f per second at most (goal <= 10)  peak memory growth %.1f MiB\n",
                    counters["download_course_s"].value, counters["curl_sha256sum_s"].value, counters["ratio"].value,
                    counters["progress_per_s_max"].value, counters["peak_rss_growth_mib"].value);
    }
    // The error_code overload keeps a failed clean-up from throwing after the results are printed.
    std::error_code ec;
    std::filesystem::remove_all(base_dir, ec);
    return 0;
}
