// sin, atan2, tanh, round, floor, mod and rem over 1e7 doubles and sind over 1e7 angles in degrees,
// called by name; beside each, the same element functions of the C library in a plain loop, the
// bound that the builtins' bit-for-bit results set. run.sh sets the figures beside numpy's.
//
//   bash bench/marvex_trig_rounding/run.sh
#include <benchmark/benchmark.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "../support/builtin_bench.hpp"

namespace {

using marvex_builtins::Value;

constexpr uint64_t kCount = 10'000'000;

// Each builtin's operands: the same ranges as numpy_bench.py.
const std::vector<Value>& inputs(std::string_view name) {
    static const Value wide = qv_bench::uniform_tensor({1, kCount}, -100, 100, 1);
    static const Value other = qv_bench::uniform_tensor({1, kCount}, -100, 100, 2);
    static const Value moderate = qv_bench::uniform_tensor({1, kCount}, -5, 5, 3);
    static const Value degrees = qv_bench::uniform_tensor({1, kCount}, -720, 720, 4);
    static const Value divisors = qv_bench::uniform_tensor({1, kCount}, 1, 10, 5);
    static const std::vector<Value> one_wide{wide}, two_wide{wide, other}, tanh_args{moderate}, sind_args{degrees},
        remainder_args{wide, divisors};
    if (name == "atan2") return two_wide;
    if (name == "tanh") return tanh_args;
    if (name == "sind") return sind_args;
    if (name == "mod" || name == "rem") return remainder_args;
    return one_wide;
}

void BM_builtin(benchmark::State& state, const char* name) {
    qv_bench::run_by_name(state, name, inputs(name), 1, kCount);
}

// The C library's element function over the same data into a new array (no zero fill).
template <class F>
void clib_loop(benchmark::State& state, const char* name, F f) {
    const std::vector<Value>& args = inputs(name);
    const double* a = args[0].as<marvex_builtins::Tensor>().data.data();
    const double* b = args.size() > 1 ? args[1].as<marvex_builtins::Tensor>().data.data() : a;
    for (auto _ : state) {
        std::vector<double> out;
        out.reserve(kCount);
        for (uint64_t i = 0; i < kCount; ++i) out.push_back(f(a[i], b[i]));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}

void BM_clib_sin(benchmark::State& s) {
    clib_loop(s, "sin", [](double x, double) { return std::sin(x); });
}
void BM_clib_atan2(benchmark::State& s) {
    clib_loop(s, "atan2", [](double y, double x) { return std::atan2(y, x); });
}
void BM_clib_tanh(benchmark::State& s) {
    clib_loop(s, "tanh", [](double x, double) { return std::tanh(x); });
}
void BM_clib_sind(benchmark::State& s) {
    clib_loop(s, "sind", [](double x, double) { return std::sin(x * 0.017453292519943295); });
}
void BM_clib_mod(benchmark::State& s) {
    clib_loop(s, "mod", [](double x, double y) { return std::fmod(x, y); });
}

BENCHMARK_CAPTURE(BM_builtin, sin, "sin")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_builtin, atan2, "atan2")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_builtin, tanh, "tanh")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_builtin, round, "round")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_builtin, floor, "floor")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_builtin, mod, "mod")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_builtin, rem, "rem")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_builtin, sind, "sind")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_clib_sin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_clib_atan2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_clib_tanh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_clib_sind)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_clib_mod)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
