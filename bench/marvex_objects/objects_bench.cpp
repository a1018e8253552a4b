// Handle objects and events called by name beside the same work on a Python class (Debian's
// python3), in one run: 1,000,000 property reads and writes of a handle object through subsref
// and subsasgn with the "." fallback to getfield/setfield, beside obj.x reads and writes of a
// Python instance (each through a call site resolved once, as compiled code holds one: the
// Python side looks up no name either); and 100,000 notify calls of an event with 10 listeners,
// beside calling a list of 10 callbacks. Each figure is per operation; ratio is ours over Python's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "../support/side_by_side_run.hpp"
#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-runtime/builtin_call_site.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using namespace marvex_builtins;
using Clock = std::chrono::steady_clock;

constexpr const char* kPython = "/usr/bin/python3";
// The Python script repeats these sizes as literals (1000000, 100000 and 10), so a change here
// must be made there too or the per-operation figures and ratios stop comparing equal work.
constexpr int kPropertyCalls = 1000000;
constexpr int kNotifyCalls = 100000;
constexpr int kListeners = 10;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The Python side: on each "go", the work named by its argument once, answering the seconds.
constexpr const char* kPythonLoop =
    "import sys, time\n"
    "class Box:\n"
    "    def __init__(self): self.x = 0.0\n"
    "b = Box()\n"
    "def write():\n"
    "    for i in range(1000000): b.x = float(i)\n"
    "def read():\n"
    "    s = 0.0\n"
    "    for i in range(1000000): s += b.x\n"
    "calls = [0]\n"
    "def cb(src): calls[0] += 1; return 1.0\n"
    "listeners = {'Changed': [cb] * 10}\n"
    "def notify(src, name):\n"
    "    for f in list(listeners.get(name, ())): f(src)\n"
    "    return 0.0\n"
    "def notify_all():\n"
    "    for i in range(100000): notify(b, 'Changed')\n"
    "work = {'write': write, 'read': read, 'notify': notify_all}[sys.argv[1]]\n"
    "for line in sys.stdin:\n"
    "    t0 = time.perf_counter(); work(); print(time.perf_counter() - t0, flush=True)\n";

// Raised by bench_listener and zeroed before each timed round of notify calls, so the total
// afterwards shows whether every listener ran.
uint64_t g_listener_calls = 0;

// Registered during static initialisation, before main starts the benchmarks, so the name already
// exists when addlistener is given a handle to it. The body does as little as the Python cb: count
// the call and return 1.0.
const StaticRegistration kBenchBuiltins([] {
    submit_builtin_function({.name = "bench_listener",
                             .summary = "Benchmark listener.",
                             .category = "general",
                             .implementation = [](BuiltinArgs) -> BuiltinResult {
                                 ++g_listener_calls;
                                 return Value(1.0);
                             }});
});

Value str(const char* s) {
    return Value::from_str(s);
}

// Registers BenchBox with one property x, then makes an instance by class name, so registration
// has to come first. x starts at 0.0, like the Box of the Python script.
Value new_box() {
    ClassDef box{.name = "BenchBox", .parent = "handle", .properties = {}, .methods = {}};
    box.properties.emplace("x", PropertyDef{.name = "x", .default_value = Value(0.0)});
    register_class(std::move(box));
    return *marvex_runtime::call_builtin("new_handle_object", std::vector<Value>{str("BenchBox")}, 1);
}

// Each round does all the writes and then all the reads on one handle, with Python's two loops as
// the other side. The order matters: the check on the reads expects the value left by the last
// write.
void BM_HandlePropertiesBesidePython(benchmark::State& state) {
    const Value h = new_box();
    qv_bench::PythonWorker py_writer(kPython, kPythonLoop, "write");
    qv_bench::PythonWorker py_reader(kPython, kPythonLoop, "read");
    double read_s = 0, write_s = 0, py_read = 0, py_write = 0;
    bool ours_first = true;
    for (auto _ : state) {
        // read_s and write_s run on across iterations for the counters, so the total before the
        // round is kept and subtracted to get this round's time.
        const double before = read_s + write_s;
        qv_bench::run_alternating(
            ours_first,
            [&] {
                // Call sites and argument vectors are built before the clock starts. In the write
                // loop only the fourth argument changes.
                marvex_runtime::BuiltinCallSite subsasgn("subsasgn"), subsref("subsref");
                std::vector<Value> write_args = {h, str("."), str("x"), Value(0.0)};
                auto t0 = Clock::now();
                for (int i = 0; i < kPropertyCalls; ++i) {
                    write_args[3] = Value(static_cast<double>(i));
                    if (!subsasgn.call(write_args, 1))
                        state.SkipWithError("subsasgn failed");
                }
                write_s += seconds_since(t0);
                const std::vector<Value> read_args = {h, str("."), str("x")};
                double sum = 0;
                t0 = Clock::now();
                for (int i = 0; i < kPropertyCalls; ++i) {
                    sum += subsref.call(read_args, 1)->as<double>();
                }
                read_s += seconds_since(t0);
                // Every read should see the last value written, 999,999, so the sum is 999,999 *
                // 1,000,000 = 999,999,000,000. That is far below 2^53, so the doubles add exactly
                // and != is a fair test. The cast comes before the product because it would
                // overflow an int.
                if (sum != static_cast<double>(kPropertyCalls - 1) * kPropertyCalls) state.SkipWithError("wrong reads");
            },
            [&] {
                py_write += py_writer.run_once();
                py_read += py_reader.run_once();
            });
        state.SetIterationTime(read_s + write_s - before);
    }
    // Totals are divided by all operations of all rounds: 3 rounds give 3,000,000, so 0.3 s of
    // reads would be 100 ns each.
    const double runs = static_cast<double>(state.iterations()) * kPropertyCalls;
    state.counters["subsref_ns"] = read_s / runs * 1e9;
    state.counters["subsasgn_ns"] = write_s / runs * 1e9;
    state.counters["python_read_ns"] = py_read / runs * 1e9;
    state.counters["python_write_ns"] = py_write / runs * 1e9;
    state.counters["read_ratio"] = read_s / py_read;
    state.counters["write_ratio"] = write_s / py_write;
}
// Manual time makes the reported time our side only; Python's share of each round shows up just in
// the counters.
BENCHMARK(BM_HandlePropertiesBesidePython)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_NotifyBesidePython(benchmark::State& state) {
    const Value h = new_box();
    // Listeners are added once, outside the iterations. Adding them per round would raise the
    // calls per event and fail the count below.
    for (int k = 0; k < kListeners; ++k) {
        marvex_runtime::call_builtin("addlistener",
                                     std::vector<Value>{h, str("Changed"), Value(FunctionHandle{"bench_listener"})}, 1);
    }
    qv_bench::PythonWorker python(kPython, kPythonLoop, "notify");
    const std::vector<Value> args = {h, str("Changed")};
    double ours = 0, theirs = 0;
    bool ours_first = true;
    for (auto _ : state) {
        // Set inside the lambda but declared out here, since both the running total and the
        // iteration time need it after the two sides have run.
        double s = 0;
        qv_bench::run_alternating(
            ours_first,
            [&] {
                g_listener_calls = 0;
                const auto t0 = Clock::now();
                for (int i = 0; i < kNotifyCalls; ++i) {
                    if (!marvex_runtime::call_builtin("notify", args, 0)) state.SkipWithError("notify failed");
                }
                s = seconds_since(t0);
                // 100,000 events with 10 listeners must give exactly 1,000,000 calls.
                if (g_listener_calls != static_cast<uint64_t>(kNotifyCalls) * kListeners) {
                    state.SkipWithError("lost calls");
                }
            },
            [&] { theirs += python.run_once(); });
        ours += s;
        state.SetIterationTime(s);
    }
    // Per event, not per listener: 3 rounds make 300,000 events, so 0.6 s would be 2 us each,
    // covering ten callbacks.
    const double runs = static_cast<double>(state.iterations()) * kNotifyCalls;
    state.counters["notify_us"] = ours / runs * 1e6;
    state.counters["python_us"] = theirs / runs * 1e6;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_NotifyBesidePython)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
