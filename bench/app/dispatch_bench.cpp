// Synchronous settings commands called through the dispatcher, side by side with calling their
// implementations directly: the difference is what dispatch costs per call (name lookup, argument
// reading, answering). Runs against a temporary home folder, on tmpfs where there is one, so that
// the disk's flushing on rename does not drown the difference.
#include "commands/settings.hpp"
#include "host/host.hpp"
#include "lib/invoke.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace app = calivorn_self_teaching_lib;
namespace host = calivorn_self_teaching_lib::host;
namespace settings = calivorn_self_teaching_lib::commands::settings;
using nlohmann::json;

constexpr int calls = 100000;

class BenchHost : public host::Host {
public:
    qv::Status<std::string> emit(std::string_view, std::string_view) override { return {}; }
    qv::Status<std::string> send_channel(std::uint32_t, std::string_view) override { return {}; }
};

struct Answer {
    bool ok = false;
    std::string json;
};

void dispatch(benchmark::State& state, const char* name, const json& args) {
    auto bench_host = std::make_shared<BenchHost>();
    Answer answer;
    for (auto _ : state) {
        host::Call call{name, args, host::Reply([&answer](bool ok, std::string text) {
                            answer.ok = ok;
                            answer.json = std::move(text);
                        })};
        app::invoke_handler(*bench_host, call);
        benchmark::DoNotOptimize(answer);
    }
    if (!answer.ok) state.SkipWithError(answer.json.c_str());
}

template <class F>
void direct(benchmark::State& state, F&& body) {
    for (auto _ : state) {
        host::Outcome out = body();
        benchmark::DoNotOptimize(out);
    }
}

void BM_Direct_cmd_get_app_info(benchmark::State& s) { direct(s, [] { return settings::cmd_get_app_info(); }); }
void BM_Dispatch_cmd_get_app_info(benchmark::State& s) { dispatch(s, "cmd_get_app_info", json::object()); }

void BM_Direct_read_debug_server_config(benchmark::State& s) {
    direct(s, [] { return settings::read_debug_server_config(); });
}
void BM_Dispatch_read_debug_server_config(benchmark::State& s) {
    dispatch(s, "read_debug_server_config", json::object());
}

void BM_Direct_write_debug_server_config(benchmark::State& s) {
    direct(s, [] { return settings::write_debug_server_config(true, 9871); });
}
void BM_Dispatch_write_debug_server_config(benchmark::State& s) {
    dispatch(s, "write_debug_server_config", json{{"enable", true}, {"port", 9871}});
}

BENCHMARK(BM_Direct_cmd_get_app_info)->Iterations(calls);
BENCHMARK(BM_Dispatch_cmd_get_app_info)->Iterations(calls);
BENCHMARK(BM_Direct_read_debug_server_config)->Iterations(calls);
BENCHMARK(BM_Dispatch_read_debug_server_config)->Iterations(calls);
BENCHMARK(BM_Direct_write_debug_server_config)->Iterations(calls);
BENCHMARK(BM_Dispatch_write_debug_server_config)->Iterations(calls);

// Keeps the per-call real time of every run to report the differences at the end.
class Reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> micros;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0) {
                micros[run.benchmark_name()] = run.real_accumulated_time * 1e6 / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                                               : std::filesystem::temp_directory_path();
    std::string tmpl = (base / "qv-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    ::setenv("HOME", tmpl.c_str(), 1);
    ::unsetenv("USERPROFILE");

    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nDispatch overhead per call (%d calls each):\n", calls);
    for (const char* command : {"cmd_get_app_info", "read_debug_server_config", "write_debug_server_config"}) {
        auto d = reporter.micros.find(std::string("BM_Direct_") + command + "/iterations:" + std::to_string(calls));
        auto v = reporter.micros.find(std::string("BM_Dispatch_") + command + "/iterations:" + std::to_string(calls));
        if (d == reporter.micros.end() || v == reporter.micros.end()) continue;
        std::printf("  %-26s direct %8.3f us  dispatched %8.3f us  overhead %7.3f us\n", command, d->second,
                    v->second, v->second - d->second);
    }
    std::filesystem::remove_all(tmpl, ec);
    return 0;
}
