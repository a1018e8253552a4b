// The struct builtins called by name beside the same work on Python dicts (Debian's python3), in
// one run: struct building a 100,000-element struct array from two cells beside a list of dicts
// from two lists, and getfield / setfield along a three-level path of a 20-field struct beside
// d['l1']['l2']['l3'] reads and writes (the struct handed over to setfield, as s = setfield(s, ...)
// does, and as the dict is written in place). Each field call goes through a call site resolved
// once, as compiled code holds one, with its arguments in an inline list: the Python side looks
// up no name and builds no argument list either. args_copy_ns is what copying the four arguments
// costs, the part of each call that the call by name spends before the builtin runs. Then structs
// of many fields (jsondecode of one wide object, struct of many pairs) beside json.loads and dict,
// and one field look-up at each of several struct sizes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/builtin_call_site.hpp"
#include "marvex/marvex-runtime/call_by_move.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace {

using namespace marvex_builtins;
using Clock = std::chrono::steady_clock;

constexpr int kElements = 100000;
constexpr int kFieldCalls = 1000000;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs a python3 script that prints one number; the number it prints.
double python(const std::string& script) {
    const std::string command = "/usr/bin/python3 -c \"" + script + "\"";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) std::abort();
    char line[64] = {};
    if (!std::fgets(line, sizeof line, p)) std::abort();
    ::pclose(p);
    return std::strtod(line, nullptr);
}

Value cell_of_numbers(int n, double offset) {
    std::vector<Value> v;
    v.reserve(n);
    for (int i = 0; i < n; ++i) v.emplace_back(i + offset);
    return Value(*make_cell_array_handles(std::move(v), {1, static_cast<uint64_t>(n)}));
}

void BM_StructArrayBesideListOfDicts(benchmark::State& state) {
    const Value args[] = {Value(make_char_row("a")), cell_of_numbers(kElements, 0), Value(make_char_row("b")),
                          cell_of_numbers(kElements, 0.5)};
    double ours = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto r = marvex_runtime::call_builtin("struct", args, 1);
        const double s = seconds_since(t0);
        if (!r || r->as<CellArray>().data.size() != kElements) state.SkipWithError("struct failed");
        state.SetIterationTime(s);
        ours += s;
    }
    const double py = python(
        "import time\n"
        "A = list(range(100000)); B = [x + 0.5 for x in A]; best = []\n"
        "for _ in range(10):\n"
        "    t0 = time.perf_counter(); S = [{'a': a, 'b': b} for a, b in zip(A, B)]; best.append(time.perf_counter() - t0)\n"
        "print(sum(best) / len(best))");
    const double runs = static_cast<double>(state.iterations());
    state.counters["struct_ms"] = ours / runs * 1e3;
    state.counters["python_ms"] = py * 1e3;
    state.counters["ratio"] = ours / runs / py;
}
BENCHMARK(BM_StructArrayBesideListOfDicts)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// s has 20 fields; s.l1.l2.l3 is a number.
Value twenty_field_struct() {
    StructValue l2, l1, s;
    l2.insert("l3", Value(1.0));
    l1.insert("l2", Value(std::move(l2)));
    for (int i = 0; i < 19; ++i) s.insert("f" + std::to_string(i), Value(static_cast<double>(i)));
    s.insert("l1", Value(std::move(l1)));
    return Value(std::move(s));
}

void BM_FieldCallsBesideDicts(benchmark::State& state) {
    const Value l1(make_char_row("l1")), l2(make_char_row("l2")), l3(make_char_row("l3"));
    double get_s = 0, set_s = 0, copy_s = 0;
    for (auto _ : state) {
        // What the call by name spends copying the arguments in, for reference.
        const std::vector<Value> copied = {twenty_field_struct(), l1, l2, l3};
        auto t_copy = Clock::now();
        for (int i = 0; i < kFieldCalls; ++i) {
            std::vector<Value> owned(copied.begin(), copied.end());
            benchmark::DoNotOptimize(owned.data());
        }
        copy_s += seconds_since(t_copy);
        std::vector<Value> get_args = {twenty_field_struct(), l1, l2, l3};
        marvex_runtime::BuiltinCallSite getfield("getfield"), setfield("setfield");
        double sum = 0;
        auto t0 = Clock::now();
        for (int i = 0; i < kFieldCalls; ++i) sum += getfield.call(get_args, 1)->as<double>();
        get_s += seconds_since(t0);
        // s = setfield(s, 'l1', 'l2', 'l3', i): the struct is handed over, as the assignment hands
        // it over and as the Python side writes its dict in place.
        Value s = twenty_field_struct();
        t0 = Clock::now();
        for (int i = 0; i < kFieldCalls; ++i) {
            BuiltinArgs set_args;
            set_args.push_back(std::move(s));
            set_args.push_back(l1);
            set_args.push_back(l2);
            set_args.push_back(l3);
            set_args.push_back(Value(static_cast<double>(i)));
            s = std::move(*setfield.call_moved(std::move(set_args), 1));
        }
        set_s += seconds_since(t0);
        if (sum != kFieldCalls) state.SkipWithError("wrong reads");
        state.SetIterationTime(get_s + set_s);
    }
    const std::string setup =
        "import time\n"
        "d = {('f%d' % i): float(i) for i in range(19)}; d['l1'] = {'l2': {'l3': 1.0}}\n";
    const double py_get = python(setup +
                                 "t0 = time.perf_counter()\n"
                                 "for i in range(1000000): x = d['l1']['l2']['l3']\n"
                                 "print(time.perf_counter() - t0)");
    const double py_set = python(setup +
                                 "t0 = time.perf_counter()\n"
                                 "for i in range(1000000): d['l1']['l2']['l3'] = i\n"
                                 "print(time.perf_counter() - t0)");
    const double runs = static_cast<double>(state.iterations()) * kFieldCalls;
    state.counters["getfield_ns"] = get_s / runs * 1e9;
    state.counters["setfield_ns"] = set_s / runs * 1e9;
    state.counters["args_copy_ns"] = copy_s / runs * 1e9;
    state.counters["python_get_ns"] = py_get / kFieldCalls * 1e9;
    state.counters["python_set_ns"] = py_set / kFieldCalls * 1e9;
}
BENCHMARK(BM_FieldCallsBesideDicts)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One struct of many fields, built by name: jsondecode of one object with 80,000 keys beside
// json.loads of the same text, and struct of 40,000 name-value pairs beside dict(zip(names, values)).
// Every name is new, so each insertion first looks the name up among those already there.
void BM_WideStructsBesideDicts(benchmark::State& state) {
    constexpr int kKeys = 80000, kPairs = 40000;
    std::string text = "{";
    for (int i = 0; i < kKeys; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}";
    const Value json[] = {Value(make_char_row(text))};
    std::vector<Value> pairs;
    for (int i = 0; i < kPairs; ++i) {
        pairs.emplace_back(make_char_row("name" + std::to_string(i)));
        pairs.emplace_back(static_cast<double>(i));
    }
    double decode_s = 0, struct_s = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto decoded = marvex_runtime::call_builtin("jsondecode", json, 1);
        decode_s += seconds_since(t0);
        t0 = Clock::now();
        auto built = marvex_runtime::call_builtin("struct", pairs, 1);
        struct_s += seconds_since(t0);
        if (!decoded || decoded->as<StructValue>().fields.size() != kKeys) state.SkipWithError("jsondecode failed");
        if (!built || built->as<StructValue>().fields.size() != kPairs) state.SkipWithError("struct failed");
        state.SetIterationTime(decode_s + struct_s);
    }
    const double py_decode = python(
        "import json, time\n"
        "t = '{' + ','.join('\\\"k%d\\\":%d' % (i, i) for i in range(80000)) + '}'\n"
        "t0 = time.perf_counter(); d = json.loads(t); print(time.perf_counter() - t0)");
    const double py_dict = python(
        "import time\n"
        "n = ['name%d' % i for i in range(40000)]; v = [float(i) for i in range(40000)]\n"
        "t0 = time.perf_counter(); d = dict(zip(n, v)); print(time.perf_counter() - t0)");
    const double runs = static_cast<double>(state.iterations());
    state.counters["jsondecode_ms"] = decode_s / runs * 1e3;
    state.counters["python_loads_ms"] = py_decode * 1e3;
    state.counters["struct_ms"] = struct_s / runs * 1e3;
    state.counters["python_dict_ms"] = py_dict * 1e3;
}
BENCHMARK(BM_WideStructsBesideDicts)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A field look-up in a struct of n fields, the names short ("f12", one word each) or long
// ("field_number_12"), each of the n names in turn: where a scan of the fields costs as much as a
// hashed index, which sets the size from which a struct keeps one.
void BM_FieldFind(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const bool long_names = state.range(1) != 0;
    StructValue s;
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        names.push_back((long_names ? "field_number_" : "f") + std::to_string(i));
        s.insert(names.back(), Value(static_cast<double>(i)));
    }
    const FieldMap& fields = s.fields;
    for (auto _ : state) {
        for (const std::string& name : names) benchmark::DoNotOptimize(fields.find(name));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FieldFind)->ArgsProduct({{4, 8, 16, 24, 32, 48, 64, 96, 128, 1024}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
