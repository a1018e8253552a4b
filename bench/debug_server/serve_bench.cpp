// The automation server under load: serves the real route table on a free port with a debug snapshot of
// the given size, for an outside load generator (run.sh drives wrk against it beside python3's
// http.server). Prints "port <n>" and "threads <n>" once listening; then each line "threads" on standard
// input is answered with the thread count once it is back at the baseline (or after 5 s, whichever is
// first), and end of input stops the server. The Google Benchmark cases time one request on a fresh
// connection, in process, for a profile without the load generator.
#include "debug/http_server.hpp"
#include "debug/routes.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace debug = calivorn_self_teaching_lib::debug;

namespace {

std::size_t thread_count() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
    return 0;
}

// A JSON object of about `bytes` bytes, shaped as the page's snapshot is: nested records of texts and numbers.
std::string snapshot_of(std::size_t bytes) {
    std::string out = R"({"route":"/course","stages":[)";
    for (int i = 0; out.size() + 120 < bytes; ++i) {
        if (i) out += ',';
        out += R"({"id":"stage-)" + std::to_string(i) + R"(","title":"第)" + std::to_string(i) +
               R"(节 Loops and arrays","done":false,"score":0.)" + std::to_string(i % 10) + "}";
    }
    out += "]}";
    return out;
}

std::unique_ptr<debug::DebugHttpServer> start_server(std::size_t snapshot_bytes) {
    debug::ServerHandles handles;
    handles.state->replace(snapshot_of(snapshot_bytes));
    auto server = debug::DebugHttpServer::start(
        0, [handles](const debug::HttpRequest& request) { return debug::debug_http_route(request, handles); });
    if (!server) {
        std::cerr << "cannot start the server: " << server.error() << '\n';
        std::exit(1);
    }
    return std::move(server).value();
}

// One GET on a fresh connection, read to the end.
std::size_t fetch(std::uint16_t port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return 0;
    }
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::size_t total = 0;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) total += static_cast<std::size_t>(n);
    ::close(fd);
    return total;
}

void BM_Request(benchmark::State& state, const std::string& path) {
    auto server = start_server(200 * 1024);
    std::size_t bytes = 0;
    for (auto _ : state) bytes += fetch(server->port(), path);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK_CAPTURE(BM_Request, health, std::string("/health"))->UseRealTime();
BENCHMARK_CAPTURE(BM_Request, debug_state_200k, std::string("/debug/state"))->UseRealTime();

int serve(std::size_t snapshot_bytes) {
    const std::size_t before = thread_count();
    auto server = start_server(snapshot_bytes);
    const std::size_t baseline = thread_count();
    std::cout << "port " << server->port() << "\nthreads " << baseline << "\nthreads_before_server " << before
              << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        if (line != "threads") continue;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (thread_count() > baseline && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::cout << "threads " << thread_count() << std::endl;
    }
    server->stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--serve") == 0)
        return serve(argc >= 3 ? std::stoul(argv[2]) : 200 * 1024);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
