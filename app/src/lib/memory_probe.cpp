// Runs the dispatcher in a process whose address space its parent bounded (RLIMIT_AS): commands that
// cannot get a thread (of the pool or their own) or memory answer their own error, and every thread
// of both lanes fits at once.
// Started fresh by the dispatcher's memory test, so no pool thread exists when it begins. Prints what
// failed and exits non-zero on a failure.
#include "lib/test_host.hpp"
#include "lib/worker_pool.hpp"

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace calivorn_self_teaching_lib {
namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
}

// The process's mapped address space in bytes.
rlim_t address_space() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
    return 0;
}

void limit_address_space(rlim_t bytes) {
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = std::min(bytes, limit.rlim_max);
    check(::setrlimit(RLIMIT_AS, &limit) == 0, "setrlimit");
}

// Waits until the address space is back near `base`: an answer can come before its task lets the
// payload go.
void settle(rlim_t base) {
    for (int i = 0; i < 1000 && address_space() > base + (rlim_t{64} << 20); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    unsigned started = 0;
    bool open = false;
    void job() {
        std::unique_lock lock(mutex);
        ++started;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
};

std::string summary(const TestHost::Answer& a) { return (a.ok ? "ok " : "error ") + a.json; }

int probe() {
    const rlim_t bound = rlim_t{2} << 30;
    auto host = TestHost::make();

    // No thread can be had: the first asynchronous command answers that it could not start.
    limit_address_space(address_space() + (rlim_t{4} << 20));
    auto a = host->call("get_cjit_status");
    check(!a.ok && a.error().starts_with("command get_cjit_status could not start: "), "without a thread: " + summary(a));
    limit_address_space(bound);
    a = host->call("get_cjit_status");
    check(a.ok, "with room again: " + summary(a));

    // Every thread of both lanes at once, the commands queued behind them answered once they are free.
    const WorkerPool::Size size = WorkerPool::default_size();
    Gate gate;
    for (unsigned i = 0; i < size.short_threads + size.long_threads; ++i) {
        const Lane lane = i < size.short_threads ? Lane::short_jobs : Lane::long_waits;
        check(static_cast<bool>(runtime().try_spawn(lane, [&] { gate.job(); })), "a blocking job");
    }
    {
        std::unique_lock lock(gate.mutex);
        if (!gate.cv.wait_for(lock, std::chrono::minutes(1),
                              [&] { return gate.started == size.short_threads + size.long_threads; })) {
            std::fprintf(stderr, "FAILED: only %u of the pool's threads started\n", gate.started);
            std::fflush(stderr);
            std::_Exit(1);  // the others wait on the gate for ever
        }
    }
    check(runtime().threads(Lane::short_jobs) == size.short_threads, "every short-job thread");
    check(runtime().threads(Lane::long_waits) == size.long_threads, "every long-wait thread");
    auto short_call = host->start("get_cjit_status", nlohmann::json::object());
    auto long_call = host->start("test_llm_connection", nlohmann::json{{"config", {{"base_url", ""}}}});
    {
        std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    gate.cv.notify_all();
    check(short_call->wait().ok, "queued short command: " + summary(short_call->wait()));
    check(long_call->wait().error().starts_with("连接失败：未填写 Base URL"),
          "queued long command: " + summary(long_call->wait()));

    // Memory that cannot be had: the command's own error, and the next command runs.
    const rlim_t base = address_space();
    nlohmann::json submit = {{"questionId", "q"}, {"stageId", "s"}, {"moduleId", "m"}, {"courseId", "c"},
                             {"studentAnswer", std::string(std::size_t{256} << 20, 'x')}};
    limit_address_space(address_space() + (rlim_t{32} << 20));
    a = host->call_payload("submit_attempt", std::move(submit));
    check(a.error() == "output too large", "submission out of memory: " + summary(a));
    settle(base);
    nlohmann::json record = {{"courseId", "c"}, {"recordName", "r"}, {"content", std::string(std::size_t{256} << 20, 'y')}};
    limit_address_space(address_space() + (rlim_t{32} << 20));
    a = host->call_payload("write_course_record", std::move(record));
    check(a.error() == "out of memory", "command out of memory: " + summary(a));
    // A thread of the command's own that cannot be had.
    settle(base);
    limit_address_space(address_space() + (rlim_t{4} << 20));
    a = host->call("llm_pipeline_start", {{"userMessage", "hi"}, {"contextJson", "{}"}, {"onEvent", "__CHANNEL__:7"}});
    check(a.error().starts_with("command llm_pipeline_start could not start a thread: "), "without its thread: " + summary(a));
    limit_address_space(bound);
    a = host->call("get_cjit_status");
    check(a.ok, "after running out: " + summary(a));
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace calivorn_self_teaching_lib

int main() { return calivorn_self_teaching_lib::probe(); }
