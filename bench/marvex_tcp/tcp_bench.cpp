// The TCP builtins beside Python's socket module (Debian's python3), in one run against the same echo
// peer on 127.0.0.1: 1 GiB sent with write and received with read in blocks of 1 MiB (as uint8 and as
// double elements), and 100,000 round trips of a 32-byte line sent with write and read back with
// readline. Python does the same with sendall and recv_into, and with sendall and a buffered readline.
// Throughput in MB/s, round trips in microseconds; ratio is ours over Python's time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../support/side_by_side_run.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using namespace marvex_builtins;
using Clock = std::chrono::steady_clock;

constexpr const char* kPython = "/usr/bin/python3";
constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr int kBlocks = 1024;
constexpr int kRoundTrips = 100000;
constexpr std::size_t kLine = 32;

// An echo server: every connection is served by a thread that reads whatever arrives and writes it
// back, keeping what it cannot write yet, so a peer that writes a whole block before reading never
// stalls it.
class EchoPeer {
public:
    EchoPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            std::abort();
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~EchoPeer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        for (auto& t : served_) t.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    void accept_loop() {
        while (!stop_) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            served_.emplace_back([fd] { echo(fd); });
        }
    }
    static void echo(int fd) {
        std::vector<char> pending;
        std::size_t sent = 0;
        std::vector<char> buf(std::size_t{4} << 20);
        bool open = true;
        while (open || sent < pending.size()) {
            pollfd p{fd, static_cast<short>((open ? POLLIN : 0) | (sent < pending.size() ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, -1) < 0) break;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
                if (n > 0) pending.insert(pending.end(), buf.data(), buf.data() + n);
                else if (n == 0 || (errno != EAGAIN && errno != EINTR)) open = false;
            }
            if (sent < pending.size()) {
                const ssize_t n = ::send(fd, pending.data() + sent, pending.size() - sent, MSG_NOSIGNAL);
                if (n > 0) sent += static_cast<std::size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
                if (sent == pending.size()) {
                    pending.clear();
                    sent = 0;
                }
            }
        }
        ::close(fd);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> served_;
};

EchoPeer& echo_peer() {
    static EchoPeer peer;
    return peer;
}

// The Python side: one connection to the echo peer; on each "go", the work named by the argument.
constexpr const char* kPythonLoop =
    "import socket, sys, time\n"
    "work, port = sys.argv[1].split(':')\n"
    "s = socket.create_connection(('127.0.0.1', int(port)))\n"
    "N = 1 << 20\n"
    "block = bytes(i % 256 for i in range(N))\n"
    "buf = bytearray(N)\n"
    "view = memoryview(buf)\n"
    "def throughput():\n"
    "    for i in range(1024):\n"
    "        s.sendall(block)\n"
    "        got = 0\n"
    "        while got < N:\n"
    "            got += s.recv_into(view[got:], N - got)\n"
    "    assert buf[N - 1] == (N - 1) % 256\n"
    "f = s.makefile('rb')\n"
    "line = b'x' * 31 + b'\\n'\n"
    "def round_trips():\n"
    "    for i in range(100000):\n"
    "        s.sendall(line)\n"
    "        if len(f.readline()) != 32: raise SystemExit(1)\n"
    "run = {'throughput': throughput, 'lines': round_trips}[work]\n"
    "for go in sys.stdin:\n"
    "    t0 = time.perf_counter(); run(); print(time.perf_counter() - t0, flush=True)\n";

// Closes a client of the benchmark, so that the echo peer's thread serving it ends.
void close_client(const Value& c) { (void)marvex_runtime::call_builtin("close", std::vector<Value>{c}, 0); }

Value client() {
    auto c = marvex_runtime::call_builtin(
        "tcpclient", std::vector<Value>{Value::from_str("127.0.0.1"), Value(static_cast<double>(echo_peer().port()))},
        1);
    if (!c) {
        std::fprintf(stderr, "tcpclient: %s\n", c.error().message.c_str());
        std::abort();
    }
    return *c;
}

template <class Ours>
void beside_python(benchmark::State& state, const char* work, double units, Ours&& ours) {
    qv_bench::PythonWorker python(kPython, kPythonLoop, std::string(work) + ":" + std::to_string(echo_peer().port()));
    double our_s = 0, their_s = 0;
    bool ours_first = true;
    for (auto _ : state) {
        double s = 0;
        qv_bench::run_alternating(
            ours_first,
            [&] {
                const auto t0 = Clock::now();
                if (!ours()) state.SkipWithError("wrong results");
                s = std::chrono::duration<double>(Clock::now() - t0).count();
            },
            [&] { their_s += python.run_once(); });
        our_s += s;
        state.SetIterationTime(s);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours"] = units * n / our_s;
    state.counters["python"] = units * n / their_s;
    state.counters["ratio"] = our_s / their_s;
}

// 1 MiB on the wire per block: as uint8 (the default datatype, one array element per byte) or as
// double (eight bytes per element, the array's own bytes).
void write_read_blocks(benchmark::State& state, const char* datatype, std::size_t element_size) {
    const Value c = client();
    const std::size_t n = kBlock / element_size;
    std::vector<double> data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<double>(i % 256);
    const double last = data[n - 1];
    const Value type = Value::from_str(datatype);
    const std::vector<Value> write_args{c, Value(make_tensor(std::move(data), {1, n}).value()), type};
    const std::vector<Value> read_args{c, Value(static_cast<double>(n)), type};
    beside_python(state, "throughput", kBlocks * kBlock / 1e6, [&] {
        bool ok = true;
        for (int i = 0; i < kBlocks; ++i) {
            auto w = marvex_runtime::call_builtin("write", write_args, 1);
            auto r = marvex_runtime::call_builtin("read", read_args, 1);
            ok = ok && w && r && r->as<Tensor>().data[n - 1] == last;
        }
        return ok;
    });
    close_client(c);
    state.SetLabel("MB/s");
}

void BM_WriteReadBlocksUint8(benchmark::State& state) { write_read_blocks(state, "uint8", 1); }
BENCHMARK(BM_WriteReadBlocksUint8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_WriteReadBlocksDouble(benchmark::State& state) { write_read_blocks(state, "double", 8); }
BENCHMARK(BM_WriteReadBlocksDouble)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LineRoundTrips(benchmark::State& state) {
    const Value c = client();
    const std::vector<Value> write_args{c, Value(make_char_row(std::string(kLine - 1, 'x') + "\n"))};
    const std::vector<Value> read_args{c};
    beside_python(state, "lines", kRoundTrips, [&] {
        bool ok = true;
        for (int i = 0; i < kRoundTrips; ++i) {
            auto w = marvex_runtime::call_builtin("write", write_args, 1);
            auto r = marvex_runtime::call_builtin("readline", read_args, 1);
            ok = ok && w && r && r->as<std::string>().size() == kLine - 1;
        }
        return ok;
    });
    close_client(c);
    // The counters as round trips per second; the summary below turns them into microseconds.
    state.SetLabel("round trips/s");
}
BENCHMARK(BM_LineRoundTrips)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qv_bench::CountersReporter reporter = qv_bench::run_benchmarks(argc, argv);
    for (const auto& [name, counters] : reporter.runs) {
        if (!counters.count("ratio")) continue;
        const double ours = counters.at("ours"), python = counters.at("python");
        if (name.find("Line") != std::string::npos)
            std::printf("%s: ours %.2f us, python %.2f us per round trip, ratio %.3f (goal <= 1)\n", name.c_str(),
                        1e6 / ours, 1e6 / python, static_cast<double>(counters.at("ratio")));
        else
            std::printf("%s: ours %.0f MB/s, python %.0f MB/s, time ratio %.3f (goal <= 1)\n", name.c_str(), ours,
                        python, static_cast<double>(counters.at("ratio")));
    }
    return 0;
}
