// The rows of the side-by-side table: the elementwise, comparison, unary and logical builtins on 1e7
// elements and on a 4000-by-4000 matrix (with a 1-by-4000 row for two operands), the creation and
// random builtins, and the data-moving ones, each called by name. run.sh prints them beside numpy's.
// With --peak-zeros the program prints instead what zeros(1e8, 1) keeps resident before and after one
// element is written.
//
//   bash bench/marvex_table/run.sh
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../support/builtin_bench.hpp"

namespace {

using marvex_builtins::Value;

Value num(double x) { return Value(x); }

// The operands shared by the rows of the table. The random ones lie between 0.5 and 1.5, so
// rdivide meets no zero divisor, log and sqrt stay real, and all finds no zero that would let it
// stop early.
struct Inputs {
    Value a = qv_bench::uniform_tensor({10'000'000, 1}, 0.5, 1.5, 1);
    Value b = qv_bench::uniform_tensor({10'000'000, 1}, 0.5, 1.5, 2);
    Value m = qv_bench::uniform_tensor({4000, 4000}, 0.5, 1.5, 3);
    Value row = qv_bench::uniform_tensor({1, 4000}, 0.5, 1.5, 4);
    // With only zeros, any finds nothing that would let it stop early.
    Value zero_vector = Value(marvex_builtins::make_zeros_tensor({10'000'000, 1}));
    Value zero_matrix = Value(marvex_builtins::make_zeros_tensor({4000, 4000}));
    // The two halves join to 1e7 elements, the length of a.
    Value half_a = qv_bench::uniform_tensor({5'000'000, 1}, 0.5, 1.5, 5);
    Value half_b = qv_bench::uniform_tensor({5'000'000, 1}, 0.5, 1.5, 6);
    Value cube = qv_bench::uniform_tensor({200, 200, 200}, 0.5, 1.5, 7);
    Value bounds = Value(*marvex_builtins::make_tensor({1.0, 100.0}, {1, 2}));
    Value order = Value(*marvex_builtins::make_tensor({3.0, 1.0, 2.0}, {1, 3}));
};

const Inputs& inputs() {
    // Built on the first call, which main makes only after it has dealt with --peak-zeros, so
    // these large arrays do not add to the memory measured there.
    static const Inputs in;
    return in;
}

struct Row {
    const char* id;  // builtin/size, as numpy_bench.py prints it
    const char* builtin;
    // A function rather than a ready list, so that the table can be made without touching the
    // inputs.
    std::function<std::vector<Value>(const Inputs&)> args;
};

std::vector<Row> rows() {
    std::vector<Row> out;
    for (const char* op : {"plus", "times", "rdivide", "eq", "lt"}) {
        // The lambdas need no capture because the operands come in through the parameter. op
        // points to a string literal, so the pointers kept in Row stay valid after the loop.
        out.push_back({op, op, [](const Inputs& in) { return std::vector<Value>{in.a, in.b}; }});
        out.push_back({op, op, [](const Inputs& in) { return std::vector<Value>{in.m, in.row}; }});
    }
    for (const char* op : {"abs", "sqrt", "exp", "log", "all"}) {
        out.push_back({op, op, [](const Inputs& in) { return std::vector<Value>{in.a}; }});
        out.push_back({op, op, [](const Inputs& in) { return std::vector<Value>{in.m}; }});
    }
    out.push_back({"any", "any", [](const Inputs& in) { return std::vector<Value>{in.zero_vector}; }});
    out.push_back({"any", "any", [](const Inputs& in) { return std::vector<Value>{in.zero_matrix}; }});
    out.push_back({"zeros", "zeros", [](const Inputs&) { return std::vector<Value>{num(1e8), num(1)}; }});
    out.push_back({"eye", "eye", [](const Inputs&) { return std::vector<Value>{num(10000)}; }});
    out.push_back({"rand", "rand", [](const Inputs&) { return std::vector<Value>{num(1e7), num(1)}; }});
    out.push_back({"randi", "randi", [](const Inputs& in) { return std::vector<Value>{in.bounds, num(1e7), num(1)}; }});
    out.push_back({"diff", "diff", [](const Inputs& in) { return std::vector<Value>{in.a}; }});
    out.push_back({"flip", "flip", [](const Inputs& in) { return std::vector<Value>{in.a}; }});
    // The leading 1 is the dimension to join along, so the arrays start at the second argument.
    out.push_back({"cat", "cat", [](const Inputs& in) { return std::vector<Value>{num(1), in.half_a, in.half_b}; }});
    out.push_back({"permute", "permute", [](const Inputs& in) { return std::vector<Value>{in.cube, in.order}; }});
    return out;
}

// The size column of a row: its first array operand's extents, or the size it asks for.
std::string size_of(const Row& r, const std::vector<Value>& args) {
    // These builtins are settled by name because their first argument is not the array to
    // describe: it is a number for cat, zeros, eye and rand, and the two bounds for randi, which
    // would read as 1x2.
    if (std::strcmp(r.builtin, "cat") == 0) return "5e6+5e6";
    if (std::strcmp(r.builtin, "zeros") == 0) return "1e8x1";
    if (std::strcmp(r.builtin, "eye") == 0) return "10000x10000";
    if (std::strcmp(r.builtin, "rand") == 0 || std::strcmp(r.builtin, "randi") == 0) return "1e7x1";
    const auto& s = args[0].as<marvex_builtins::Tensor>().shape;
    std::string text;
    if (s[0] == 10'000'000) text = "1e7";
    else
        for (size_t k = 0; k < s.size(); ++k) text += (k ? "x" : "") + std::to_string(s[k]);
    // A second operand of 4000 elements marks the matrix-with-row case, so plus gets the sizes 1e7
    // and 4000x4000+row and its two benchmarks keep different names.
    if (args.size() == 2 && args[1].is<marvex_builtins::Tensor>() && std::strcmp(r.builtin, "permute") != 0 &&
        args[1].as<marvex_builtins::Tensor>().data.size() == 4000)
        text += "+row";
    return text;
}

long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label is 6 characters long; stol skips the blanks after it and stops at the unit, so
        // the result is in kB.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Prints two growths in kB over the same baseline: after the call, and after one write. 1e8
// doubles take 800 MB, or 781,250 kB, so figures far below that mean most pages are not resident.
// z has to live until the last reading, or its memory could be given back before it is measured.
int peak_zeros() {
    const long before = resident_kb();
    const std::vector<Value> args{num(1e8), num(1)};
    auto z = marvex_runtime::call_builtin("zeros", args);
    if (!z) return 1;
    const long made = resident_kb();
    // One element in the middle is written, so the second figure shows how much memory a single
    // write brings in.
    z->as<marvex_builtins::Tensor>().data.mut()[50'000'000] = 1.0;
    const long written = resident_kb();
    std::printf("%ld %ld\n", made - before, written - before);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Handled before any benchmark is registered and before inputs() runs, so the baseline stays
    // small.
    if (argc > 1 && std::strcmp(argv[1], "--peak-zeros") == 0) return peak_zeros();
    for (const Row& r : rows()) {
        const std::vector<Value> args = r.args(inputs());
        const std::string name = std::string(r.id) + "/" + size_of(r, args);
        // The builtin's name and the arguments are captured by value because the benchmark runs
        // only later, in RunSpecifiedBenchmarks, when r and args of this pass are gone.
        benchmark::RegisterBenchmark(name.c_str(),
                                     [builtin = r.builtin, args](benchmark::State& state) {
                                         qv_bench::run_by_name(state, builtin, args, 1, 0);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    // The loop above has to come first, since only benchmarks registered by now are run.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
