// Synchronous settings commands called through the dispatcher, side by side with calling their
// implementations directly: the difference is what dispatch costs per call (name lookup, argument
// reading, answering). Each iteration makes one direct and one dispatched call, timed separately,
// so that drift of the machine's load hits both alike. Runs against a temporary home folder, on
// tmpfs where there is one, so that the disk's flushing on rename does not drown the difference.
#include "commands/settings.hpp"
#include "host/host.hpp"
#include "lib/invoke.hpp"

#include "../support/side_by_side_run.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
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
using Clock = std::chrono::steady_clock;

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

template <class Direct>
void side_by_side(benchmark::State& state, const char* name, const json& args, Direct&& direct) {
    auto bench_host = std::make_shared<BenchHost>();
    Answer answer;
    Clock::duration direct_time{}, dispatch_time{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        host::Outcome out = direct();
        benchmark::DoNotOptimize(out);
        auto t1 = Clock::now();
        host::Call call{name, args, host::Reply([&answer](bool ok, std::string text) {
                            answer.ok = ok;
                            answer.json = std::move(text);
                        })};
        app::invoke_handler(*bench_host, call);
        benchmark::DoNotOptimize(answer);
        auto t2 = Clock::now();
        direct_time += t1 - t0;
        dispatch_time += t2 - t1;
        if (!out) state.SkipWithError(out.error().c_str());
    }
    if (!answer.ok) state.SkipWithError(answer.json.c_str());
    auto per_call = [&](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(state.iterations());
    };
    state.counters["direct_us"] = per_call(direct_time);
    state.counters["dispatched_us"] = per_call(dispatch_time);
    state.counters["overhead_us"] = per_call(dispatch_time - direct_time);
}

void BM_cmd_get_app_info(benchmark::State& s) {
    side_by_side(s, "cmd_get_app_info", json::object(), [] { return settings::cmd_get_app_info(); });
}
void BM_read_debug_server_config(benchmark::State& s) {
    side_by_side(s, "read_debug_server_config", json::object(), [] { return settings::read_debug_server_config(); });
}
void BM_write_debug_server_config(benchmark::State& s) {
    side_by_side(s, "write_debug_server_config", json{{"enable", true}, {"port", 9871}},
                 [] { return settings::write_debug_server_config(true, 9871); });
}

BENCHMARK(BM_cmd_get_app_info)->Iterations(calls);
BENCHMARK(BM_read_debug_server_config)->Iterations(calls);
BENCHMARK(BM_write_debug_server_config)->Iterations(calls);

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path home = qv_bench::make_scratch_dir();
    if (home.empty()) return 1;
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("USERPROFILE");

    auto reporter = qv_bench::run_benchmarks(argc, argv);

    std::printf("\nDispatch overhead per call (%d calls each way):\n", calls);
    for (auto& [name, counters] : reporter.runs) {
        std::printf("  %-50s direct %8.3f us  dispatched %8.3f us  overhead %7.3f us\n", name.c_str(),
                    counters["direct_us"].value, counters["dispatched_us"].value, counters["overhead_us"].value);
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
