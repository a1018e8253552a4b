// webread beside the curl command line tool and Python's urllib.request (Debian's curl and python3),
// in one run against the same loopback server: a 100 MB binary file (webread returns its 1-by-N row
// of byte values; curl writes to /dev/null; Python reads the body whole), and 10,000 GETs of a small
// JSON reply (webread decodes each into a struct; curl takes the URLs from one config file; Python
// loops over urlopen and json.loads). Each side runs in turn, the order alternating per iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/side_by_side_run.hpp"
#include "common/http/testing/server.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using namespace marvex_builtins;
using Clock = std::chrono::steady_clock;
using qv::http::testing::Reply;

// Compares the wall time of HTTP fetches made in this process with that of two child processes
// fetching the same URL. One server, started on first use by host, serves both benchmarks. Each
// benchmark sums seconds per client in local variables and publishes the means as counters. main
// then reads those counters by name to print the ratios, so the names must agree in both places.
// The scratch folder has to exist before the benchmarks run, and the server is stopped before the
// folder is removed.
constexpr std::uint64_t kLarge = 100'000'000;
constexpr int kSmallCount = 10'000;
constexpr std::string_view kSmallJson = R"({"id":42,"name":"probe","tags":["a","b"],"ok":true,"score":0.5})";

// BM_SmallJson writes its curl config here, so main assigns it before running anything.
std::filesystem::path scratch;  // made in main

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Host {
    qv::http::testing::StaticServer server;
    Host() {
        // The declared Content-Length and the generated byte count must be equal, because clients
        // use the header to tell where the body ends.
        server.set("/large.bin", Reply()
                                     .send(Reply::head(200, "Content-Type: application/octet-stream\r\nContent-Length: " +
                                                                std::to_string(kLarge) + "\r\n"))
                                     .generate(kLarge));
        server.set("/small.json", Reply::full(200, kSmallJson, "application/json"));
    }
};

Host& host() {
    static Host h;
    return h;
}

// std::system waits for the command, so a time taken around this call covers the shell, the start
// of the program and the transfer. A nonzero status marks the benchmark as failed.
bool run(const std::string& command, benchmark::State& state) {
    if (std::system(command.c_str()) == 0) return true;
    state.SkipWithError(("failed: " + command).c_str());
    return false;
}

BuiltinResult webread(const std::string& url) {
    const Value arg = Value::from_str(url);
    // The span views a local value, which outlives the call made here.
    return marvex_runtime::call_builtin("webread", std::span<const Value>(&arg, 1));
}

void BM_Large(benchmark::State& state) {
    const std::string url = host().server.url() + "/large.bin";
    const std::string curl = "curl -sS --fail -o /dev/null '" + url + "'";
    // sys.exit receives a comparison: a body of the wrong length gives True, hence exit status 1,
    // which run reports. For curl, --fail does the same for HTTP error replies.
    const std::string python = "python3 -c \"import urllib.request,sys; b=urllib.request.urlopen('" + url +
                               "').read(); sys.exit(len(b) != " + std::to_string(kLarge) + ")\"";
    double ours = 0, theirs = 0, py = 0, best = 1e9;
    // Declared outside the loop so that the order carries over from one iteration to the next.
    bool ours_first = true;
    for (auto _ : state) {
        auto run_ours = [&] {
            auto start = Clock::now();
            auto r = webread(url);
            const double s = seconds(Clock::now() - start);
            ours += s;
            best = std::min(best, s);
            // The size check comes after the clock is read, so it adds nothing to the measured
            // time.
            if (!r || r->as<Tensor>().data.size() != kLarge) state.SkipWithError("webread failed");
        };
        auto run_theirs = [&] {
            auto start = Clock::now();
            run(curl, state);
            theirs += seconds(Clock::now() - start);
            // Restarting the clock separates the two tools; curl runs before Python within this
            // step, whichever side goes first.
            start = Clock::now();
            run(python, state);
            py += seconds(Clock::now() - start);
        };
        qv_bench::run_alternating(ours_first, run_ours, run_theirs);
    }
    const double n = static_cast<double>(state.iterations());
    // Means per iteration: runs of 0.2, 0.3 and 0.4 s give 0.3 here, while webread_best_s keeps
    // 0.2.
    state.counters["webread_s"] = ours / n;
    state.counters["curl_s"] = theirs / n;
    state.counters["python_s"] = py / n;
    state.counters["webread_best_s"] = best;
}

void BM_SmallJson(benchmark::State& state) {
    const std::string url = host().server.url() + "/small.json";
    const std::filesystem::path config = scratch / "urls.txt";
    {
        std::ofstream out(config);
        for (int i = 0; i < kSmallCount; ++i) out << "url = \"" << url << "\"\n";
    }
    const std::string curl = "curl -sS --fail -K '" + config.string() + "' > /dev/null";
    // The script contains a real newline because Python does not accept a for statement after a
    // semicolon on the import line.
    const std::string python = "python3 -c \"import urllib.request,json\nfor _ in range(" + std::to_string(kSmallCount) +
                               "): json.loads(urllib.request.urlopen('" + url + "').read())\"";
    double ours = 0, theirs = 0, py = 0;
    bool ours_first = true;
    for (auto _ : state) {
        auto run_ours = [&] {
            auto start = Clock::now();
            for (int i = 0; i < kSmallCount; ++i) {
                auto r = webread(url);
                // A struct shows that the reply was decoded as JSON and not returned as plain
                // text. The first bad reply ends the batch early.
                if (!r || !r->is<StructValue>()) {
                    state.SkipWithError("webread failed");
                    break;
                }
            }
            ours += seconds(Clock::now() - start);
        };
        auto run_theirs = [&] {
            auto start = Clock::now();
            run(curl, state);
            theirs += seconds(Clock::now() - start);
            start = Clock::now();
            run(python, state);
            py += seconds(Clock::now() - start);
        };
        qv_bench::run_alternating(ours_first, run_ours, run_theirs);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["webread_s"] = ours / n;
    state.counters["curl_s"] = theirs / n;
    state.counters["python_s"] = py / n;
}

BENCHMARK(BM_Large)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SmallJson)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    scratch = qv_bench::make_scratch_dir();
    if (scratch.empty()) return 1;
    auto reporter = qv_bench::run_benchmarks(argc, argv);
    std::printf("\nwebread against 127.0.0.1, each side in turn:\n");
    for (auto& [name, c] : reporter.runs) {
        // The label and the goal depend on "Large" occurring in the benchmark's name, so renaming
        // BM_Large would print its row as the JSON one.
        const bool large = name.find("Large") != std::string::npos;
        // The goals are only printed and do not affect the exit status. For example, 0.30 s
        // against curl's 0.25 s gives 1.20, just within the first goal.
        std::printf("  %s: webread %.3f s  curl %.3f s  python urllib %.3f s  webread/curl %.2f  webread/python %.2f (goal: %s)\n",
                    large ? "100 MB binary" : "10,000 small JSON GETs", c["webread_s"].value, c["curl_s"].value,
                    c["python_s"].value, c["webread_s"].value / c["curl_s"].value, c["webread_s"].value / c["python_s"].value,
                    large ? "webread/curl <= 1.20" : "webread/python <= 1.00");
        // Only BM_Large publishes this counter.
        if (large) std::printf("  100 MB binary: fastest webread run %.3f s\n", c["webread_best_s"].value);
    }
    host().server.stop();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing after the results are printed.
    std::filesystem::remove_all(scratch, ec);
    return 0;
}
