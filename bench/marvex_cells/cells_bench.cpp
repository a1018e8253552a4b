// containers.Map and cellfun called by name beside the same work in Python (Debian's python3), in
// one run: 1e6 char keys stored one assignment each, 1e6 look-ups, 1e5 removals one call each,
// beside a dict; cellfun(@isempty, C) and cellfun(@(x) x*2, C) over 1e6 cells beside list
// comprehensions. The anonymous function is a user function whose body calls times by name, as
// compiled code would. Each figure is per element; ratio is ours over Python's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtin_call_site.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/user_functions.hpp"

namespace {

using namespace marvex_builtins;
using Clock = std::chrono::steady_clock;

constexpr int kKeys = 1000000;
constexpr int kRemovals = 100000;
constexpr int kCells = 1000000;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Runs a python3 script that prints numbers on one line; the numbers it prints.
std::vector<double> python(const std::string& script) {
    const std::string command = "/usr/bin/python3 -c \"" + script + "\"";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) std::abort();
    std::vector<double> out;
    double x = 0;
    while (std::fscanf(p, "%lf", &x) == 1) out.push_back(x);
    ::pclose(p);
    return out;
}

// Per-element times of both sides and their ratio, under one name.
void report(benchmark::State& state, const std::string& name, double ours_s, double py_s, int elements) {
    const double runs = static_cast<double>(state.iterations());
    state.counters[name + "_ns"] = ours_s / runs / elements * 1e9;
    state.counters["py_" + name + "_ns"] = py_s / elements * 1e9;
    state.counters[name + "_ratio"] = ours_s / runs / py_s;
}

Value one_key_payload(const std::string& key) { return Value(*make_cell_array_handles({Value(make_char_row(key))}, {1, 1})); }

void BM_MapBesideDict(benchmark::State& state) {
    std::vector<Value> payloads;
    payloads.reserve(kKeys);
    for (int i = 0; i < kKeys; ++i) payloads.push_back(one_key_payload("key" + std::to_string(i)));
    // The keys removed are the keys inserted, as on the Python side, taken out of their payloads
    // before the clock starts.
    std::vector<Value> removed_keys;
    removed_keys.reserve(kRemovals);
    for (int i = 0; i < kRemovals; ++i) removed_keys.push_back(*std::as_const(payloads[i]).as<CellArray>().data[0]);
    // Call sites that keep each name resolved, as compiled code would.
    marvex_runtime::BuiltinCallSite assign("containers.Map.subsasgn"), read("containers.Map.subsref"),
        remove("containers.Map.remove");
    const Value kind = Value::from_str("()");
    double insert_s = 0, lookup_s = 0, remove_s = 0;
    for (auto _ : state) {
        auto made = marvex_runtime::call_builtin("containers.Map", {}, 1);
        if (!made) state.SkipWithError("containers.Map failed");
        const Value m = *made;
        auto t0 = Clock::now();
        for (int i = 0; i < kKeys; ++i) {
            const Value args[] = {m, kind, payloads[i], Value(static_cast<double>(i))};
            auto r = assign.call(args, 1);
            if (!r) state.SkipWithError(r.error().message.c_str());
        }
        insert_s += seconds_since(t0);
        t0 = Clock::now();
        for (int i = 0; i < kKeys; ++i) {
            const Value args[] = {m, kind, payloads[i]};
            auto r = read.call(args, 1);
            if (!r) state.SkipWithError(r.error().message.c_str());
            benchmark::DoNotOptimize(r);
        }
        lookup_s += seconds_since(t0);
        t0 = Clock::now();
        for (int i = 0; i < kRemovals; ++i) {
            const Value args[] = {m, removed_keys[i]};
            auto r = remove.call(args, 1);
            if (!r) state.SkipWithError(r.error().message.c_str());
        }
        remove_s += seconds_since(t0);
        state.SetIterationTime(insert_s + lookup_s + remove_s);
    }
    const auto py = python(
        "import time\n"
        "K = ['key%d' % i for i in range(1000000)]; d = {}\n"
        "t0 = time.perf_counter()\n"
        "for i, k in enumerate(K): d[k] = float(i)\n"
        "t1 = time.perf_counter()\n"
        "for k in K: v = d[k]\n"
        "t2 = time.perf_counter()\n"
        "for k in K[:100000]: del d[k]\n"
        "t3 = time.perf_counter()\n"
        "print(t1 - t0, t2 - t1, t3 - t2)");
    if (py.size() != 3) return state.SkipWithError("python3 side failed");
    report(state, "insert", insert_s, py[0], kKeys);
    report(state, "lookup", lookup_s, py[1], kKeys);
    report(state, "remove", remove_s, py[2], kRemovals);
}
BENCHMARK(BM_MapBesideDict)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

Value cells_of_numbers() {
    std::vector<Value> v;
    v.reserve(kCells);
    for (int i = 0; i < kCells; ++i) v.push_back(i % 10 == 0 ? empty_matrix_value() : Value(static_cast<double>(i)));
    return Value(*make_cell_array_handles(std::move(v), {1, static_cast<uint64_t>(kCells)}));
}

void BM_CellfunBesideComprehensions(benchmark::State& state) {
    const Value c = cells_of_numbers();
    std::vector<Value> doubles;
    for (int i = 0; i < kCells; ++i) doubles.emplace_back(static_cast<double>(i));
    const Value numbers(*make_cell_array_handles(std::move(doubles), {1, static_cast<uint64_t>(kCells)}));
    // @(x) x*2 as a host's compiled anonymous function: a user function calling times by name.
    marvex_runtime::set_user_function_invoker(std::make_shared<const marvex_runtime::UserFunctionInvoker>(
        [](marvex_runtime::FunctionId, std::span<const Value> args, size_t) {
            const Value operands[] = {args[0], Value(2.0)};
            return marvex_runtime::call_builtin("times", operands, 1);
        }));
    const Value twice(Closure{"anonymous", 1, {}});
    double isempty_s = 0, twice_s = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        const Value a[] = {Value(FunctionHandle{"isempty"}), c};
        auto r = marvex_runtime::call_builtin("cellfun", a, 1);
        isempty_s += seconds_since(t0);
        if (!r) state.SkipWithError(r.error().message.c_str());
        t0 = Clock::now();
        const Value b[] = {twice, numbers};
        auto s = marvex_runtime::call_builtin("cellfun", b, 1);
        twice_s += seconds_since(t0);
        if (!s) state.SkipWithError(s.error().message.c_str());
        state.SetIterationTime(isempty_s + twice_s);
    }
    marvex_runtime::set_user_function_invoker(nullptr);
    const auto py = python(
        "import time\n"
        "C = [[] if i % 10 == 0 else float(i) for i in range(1000000)]\n"
        "N = [float(i) for i in range(1000000)]\n"
        "f = lambda x: x * 2\n"
        "t0 = time.perf_counter(); E = [x == [] for x in C]; t1 = time.perf_counter()\n"
        "D = [f(x) for x in N]; t2 = time.perf_counter()\n"
        "print(t1 - t0, t2 - t1)");
    if (py.size() != 2) return state.SkipWithError("python3 side failed");
    report(state, "isempty", isempty_s, py[0], kCells);
    report(state, "twice", twice_s, py[1], kCells);
}
BENCHMARK(BM_CellfunBesideComprehensions)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
