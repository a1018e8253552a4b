// load of an uncompressed MAT-file (a 4000-by-4000 double and a 1e5-element cell), jsondecode of a
// 100 MB array of objects and of a 50 MB numeric matrix, and jsonencode of 1e6 doubles, called by
// name on the inputs that make_inputs.py wrote into $MARVEX_BENCH_DIR. run.sh sets the figures beside
// scipy.io.loadmat and Python's json.
//
//   bash bench/marvex_mat_json/run.sh
//
// With the argument --peak=<case> it runs that case once and prints the peak memory it added (MB).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>

#include "../support/builtin_bench.hpp"

namespace {

using marvex_builtins::Value;

std::string input_path(const char* name) {
    const char* dir = std::getenv("MARVEX_BENCH_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

Value file_text(const char* name) {
    std::ifstream in(input_path(name), std::ios::binary);
    return Value::from_str(std::string(std::istreambuf_iterator<char>(in), {}));
}

const Value& doubles() {
    static const Value v = qv_bench::uniform_tensor({1, 1'000'000}, -1e6, 1e6, 3);
    return v;
}

// Each case: the builtin and its one argument.
std::pair<const char*, Value> make_case(std::string_view name) {
    if (name == "load_mat") return {"load", Value::from_str(input_path("data.mat"))};
    if (name == "jsondecode_objects") return {"jsondecode", file_text("objects.json")};
    if (name == "jsondecode_matrix") return {"jsondecode", file_text("matrix.json")};
    return {"jsonencode", doubles()};
}

void BM_case(benchmark::State& state, const char* name) {
    static std::map<std::string, std::pair<const char*, Value>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) it = cache.emplace(name, make_case(name)).first;
    qv_bench::run_by_name(state, it->second.first, {it->second.second}, 1, 1);
}

// The high-water mark is reset to the current size first, so the figure is what the call adds.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

long kb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    }
    return 0;
}

BENCHMARK_CAPTURE(BM_case, load_mat, "load_mat")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_case, jsondecode_objects, "jsondecode_objects")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_case, jsondecode_matrix, "jsondecode_matrix")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_case, jsonencode_doubles, "jsonencode_doubles")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strncmp(argv[1], "--peak=", 7) == 0) {
        auto [builtin, arg] = make_case(argv[1] + 7);
        // The input is in memory before the mark, as on Python's side; what the call copies counts.
        std::vector<Value> args;
        args.push_back(std::move(arg));
        reset_peak();
        const long base = kb("VmRSS:");
        auto r = marvex_runtime::call_builtin(builtin, args, 1);
        if (!r) {
            std::cerr << r.error().message << "\n";
            return 1;
        }
        std::cout << (kb("VmHWM:") - base) / 1024 << "\n";
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
