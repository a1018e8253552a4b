// chat_stream relaying 1,000 streamed tokens (1 ms apart, every seventh line split across two
// writes) from a loopback event-stream server to a channel, side by side with `curl -N` reading
// the same stream. The server stamps the moment each token's line is fully written; the channel
// stamps its arrival, giving the per-token delay. Both sides alternate order across iterations.
#include "chat/mod.hpp"
#include "config/config.hpp"
#include "lib/test_host.hpp"
#include "testing/temp_home.hpp"

#include "../support/side_by_side_run.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using calivorn_self_teaching_lib::TestHost;
namespace chat = calivorn_self_teaching_lib::chat;

// Each iteration makes two timed runs against one local server: chat_stream feeding a
// StampingHost, and curl started through the shell. Before each run serve_one starts a thread that
// answers a single connection and fills the caller's vector of write times. That thread must be
// joined before the vector is read. Arrival i is then paired with write time i, so the delays are
// only valid if exactly token_count tokens came through. The results leave as named counters,
// which main prints.
constexpr int token_count = 1000;

std::string token_line(int i) {
    return "data: {\"choices\":[{\"delta\":{\"content\":\"t" + std::to_string(i) + " \"}}]}\n\n";
}

// Serves one streamed reply per connection and records when each token line was written.
class StampingServer {
public:
    // The zeroed port asks the kernel for a free one, and getsockname reads back which it chose.
    // Listening starts here, so a client that connects before the serving thread reaches accept
    // waits in the queue and is not refused.
    StampingServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 4);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~StampingServer() { close(fd_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Serves the next connection on a thread of its own.
    std::thread serve_one(std::vector<Clock::time_point>& stamps) {
        // The thread holds this and the caller's vector by reference, so both must outlive it.
        return std::thread([this, &stamps] {
            int c = accept(fd_, nullptr, nullptr);
            int one = 1;
            // Without this, small writes could be held back and merged, which would add delay and
            // undo the split lines.
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            read_request(c);
            write_all(c, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
            stamps.assign(token_count, Clock::time_point{});
            auto next = Clock::now();
            for (int i = 0; i < token_count; ++i) {
                const std::string line = token_line(i);
                // True for i = 3, 10, 17 and so on. The pause lets the first half travel alone, so
                // the reader has to keep an incomplete line until the rest comes.
                if (i % 7 == 3) {
                    write_all(c, line.substr(0, line.size() / 2));
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    write_all(c, line.substr(line.size() / 2));
                } else {
                    write_all(c, line);
                }
                // Taken after the second half, so the 200 microsecond pause does not count as
                // relay delay.
                stamps[static_cast<std::size_t>(i)] = Clock::now();
                // Advancing a fixed schedule, not sleeping 1 ms from now, keeps send time and late
                // wake-ups from adding up over the stream.
                next += std::chrono::milliseconds(1);
                std::this_thread::sleep_until(next);
            }
            write_all(c, "data: [DONE]\n\n");
            close(c);
        });
    }

private:
    static void write_all(int c, std::string_view s) {
        // send may accept only part of the data, so the sent prefix is dropped and the rest
        // retried. MSG_NOSIGNAL turns a closed peer into an error return where SIGPIPE would end
        // the process.
        while (!s.empty()) {
            ssize_t n = send(c, s.data(), s.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            s.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    static void read_request(int c) {
        std::string got;
        char buf[4096];
        // Stays npos until the blank line after the headers is seen, then holds the full request
        // size. Headers ending at offset 120 with a 2-byte body give 120 + 4 + 2 = 126.
        std::size_t need = std::string::npos;
        while (need == std::string::npos || got.size() < need) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            got.append(buf, static_cast<std::size_t>(n));
            std::size_t end = got.find("\r\n\r\n");
            if (need == std::string::npos && end != std::string::npos) {
                std::size_t body = 0;
                std::size_t at = got.find("Content-Length: ");
                if (at == std::string::npos) at = got.find("content-length: ");
                // 16 is the length of "Content-Length: ". The check against end ignores a match
                // inside the body, and without the header the body counts as empty.
                if (at != std::string::npos && at < end) body = std::strtoul(got.c_str() + at + 16, nullptr, 10);
                need = end + 4 + body;
            }
        }
    }
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A host that stamps every channel message as it arrives.
class StampingHost : public TestHost {
public:
    qv::Status<std::string> send_channel(std::uint32_t, std::string_view message) override {
        // Locking before the clock is read keeps arrivals in time order even if messages come from
        // several threads.
        std::lock_guard lock(mutex);
        // Other message types are accepted but not stamped, as they would shift the pairing with
        // the server's stamps.
        if (message.starts_with("{\"type\":\"token\"")) arrivals.push_back(Clock::now());
        return {};
    }
    std::mutex mutex;
    std::vector<Clock::time_point> arrivals;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_ChatStream(benchmark::State& state) {
    calivorn_self_teaching_lib::testing::TempHome home;
    StampingServer server;
    calivorn_self_teaching_lib::config::LlmConfig llm;
    llm.base_url = server.url() + "/v1";
    llm.api_key = "sk-bench";
    if (!calivorn_self_teaching_lib::config::save_llm_config(llm)) state.SkipWithError("settings not saved");
    const std::string curl = "curl -sS -N -o /dev/null -X POST -H 'Content-Type: application/json' -d '{}' '" +
                             server.url() + "/v1/chat/completions'";

    double ours = 0, theirs = 0;
    std::vector<double> delays;
    bool ours_first = true;
    for (auto _ : state) {
        auto run_ours = [&] {
            auto host = std::make_shared<StampingHost>();
            chat::ChatState chat_state;
            calivorn_self_teaching_lib::host::Channel channel(1, host);
            std::vector<Clock::time_point> stamps;
            auto serving = server.serve_one(stamps);
            auto start = Clock::now();
            auto answer = chat::chat_stream(chat_state, R"([{"role":"user","content":"go"}])", "[]", "{}", channel);
            // Joining makes the server's stamps complete and visible to this thread.
            serving.join();
            if (!answer || host->arrivals.size() != static_cast<std::size_t>(token_count)) {
                state.SkipWithError("chat_stream did not relay every token");
                return;
            }
            // Ends at the last token's arrival, not at the return of chat_stream. The curl figure
            // runs until the process has exited.
            ours += ms(host->arrivals.back() - start);
            for (int i = 0; i < token_count; ++i)
                delays.push_back(ms(host->arrivals[static_cast<std::size_t>(i)] - stamps[static_cast<std::size_t>(i)]));
        };
        auto run_theirs = [&] {
            std::vector<Clock::time_point> stamps;
            auto serving = server.serve_one(stamps);
            auto start = Clock::now();
            int rc = std::system(curl.c_str());
            theirs += ms(Clock::now() - start);
            serving.join();
            if (rc != 0) state.SkipWithError("curl failed");
        };
        qv_bench::run_alternating(ours_first, run_ours, run_theirs);
    }
    // Delays of all iterations are pooled. Six full runs give 6,000 values, so p50 is element
    // 3,000 and p99 element 5,940.
    std::sort(delays.begin(), delays.end());
    const double n = static_cast<double>(state.iterations());
    state.counters["chat_stream_ms"] = ours / n;
    state.counters["curl_ms"] = theirs / n;
    state.counters["ratio"] = ours / theirs;
    state.counters["delay_p50_ms"] = delays.empty() ? 0 : delays[delays.size() / 2];
    state.counters["delay_p99_ms"] = delays.empty() ? 0 : delays[delays.size() * 99 / 100];
    state.counters["delay_max_ms"] = delays.empty() ? 0 : delays.back();
}

BENCHMARK(BM_ChatStream)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    auto reporter = qv_bench::run_benchmarks(argc, argv);
    std::printf("\n%d streamed tokens from 127.0.0.1, 1 ms apart, both sides interleaved:\n", token_count);
    for (auto& [name, c] : reporter.runs) {
        std::printf("  chat_stream %.1f ms  curl -N %.1f ms  ratio %.3f (goal <= 1.10)\n"
                    "  per-token delay p50 %.3f ms  p99 %.3f ms (goal < 5)  max %.3f ms\n",
                    c["chat_stream_ms"].value, c["curl_ms"].value, c["ratio"].value, c["delay_p50_ms"].value,
                    c["delay_p99_ms"].value, c["delay_max_ms"].value);
    }
    return 0;
}
