// ode45 on Van der Pol (mu = 1) over [0, 20] with RelTol 1e-6, ode15s on the Robertson problem over
// [0, 40], and 1,000 calls each of fzero, fminbnd and integral on cheap callbacks, called by name;
// the callbacks are builtins of this file that count their evaluations. run.sh sets scipy's figures
// (numpy_bench.py) beside them. The cost of one callback through feval is measured on its own.
#include <cmath>

#include "../support/builtin_bench.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace {

using namespace marvex_builtins;

uint64_t g_evaluations = 0;

Value row(std::initializer_list<double> xs) { return Value(*make_tensor_2d(std::vector<double>(xs), 1, xs.size())); }

BuiltinResult vdp(BuiltinArgs args) {
    ++g_evaluations;
    const auto& y = args[1].as<Tensor>().data;
    return row({y[1], (1 - y[0] * y[0]) * y[1] - y[0]});
}
BuiltinResult robertson(BuiltinArgs args) {
    ++g_evaluations;
    const auto& y = args[1].as<Tensor>().data;
    return row({-0.04 * y[0] + 1e4 * y[1] * y[2], 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1],
                3e7 * y[1] * y[1]});
}
BuiltinResult cubic(BuiltinArgs args) {
    ++g_evaluations;
    const double x = args[0].as<double>();
    return Value(x * x * x - 2 * x - 5);
}
BuiltinResult bowl(BuiltinArgs args) {
    ++g_evaluations;
    const double x = args[0].as<double>();
    return Value((x - 2) * (x - 2) + 0.1 * std::sin(5 * x));
}
BuiltinResult bell(BuiltinArgs args) {
    ++g_evaluations;
    const double x = args[0].as<double>();
    return Value(std::exp(-x * x));
}

const marvex_runtime::BuiltinRegistration kVdp({.name = "bench_vdp", .implementation = vdp});
const marvex_runtime::BuiltinRegistration kRobertson({.name = "bench_robertson", .implementation = robertson});
const marvex_runtime::BuiltinRegistration kCubic({.name = "bench_cubic", .implementation = cubic});
const marvex_runtime::BuiltinRegistration kBowl({.name = "bench_bowl", .implementation = bowl});
const marvex_runtime::BuiltinRegistration kBell({.name = "bench_bell", .implementation = bell});

Value handle(const char* name) { return Value(FunctionHandle{name}); }

Value options(std::initializer_list<std::pair<const char*, double>> fields) {
    StructValue s = make_struct_value();
    for (const auto& [name, value] : fields) s.insert(name, Value(value));
    return Value(std::move(s));
}

// Runs `name` `calls` times per iteration and reports the callback evaluations of one call and the
// time per evaluation.
void counted(benchmark::State& state, const char* name, const std::vector<Value>& args, int calls, size_t outputs) {
    g_evaluations = 0;
    for (auto _ : state) {
        for (int i = 0; i < calls; ++i) {
            auto r = marvex_runtime::call_builtin(name, args, outputs);
            if (!r) state.SkipWithError(r.error().message.c_str());
            benchmark::DoNotOptimize(r);
        }
    }
    const double per_call = static_cast<double>(g_evaluations) / static_cast<double>(state.iterations() * calls);
    state.counters["evals"] = per_call;
    state.counters["ns_per_eval"] =
        benchmark::Counter(static_cast<double>(g_evaluations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Ode45VanDerPol(benchmark::State& s) {
    counted(s, "ode45", {handle("bench_vdp"), row({0, 20}), row({2, 0}), options({{"RelTol", 1e-6}})}, 1, 2);
}
void BM_Ode15sRobertson(benchmark::State& s) {
    counted(s, "ode15s", {handle("bench_robertson"), row({0, 40}), row({1, 0, 0}), options({{"MaxSteps", 1000}})}, 1, 2);
}
void BM_Fzero1000(benchmark::State& s) { counted(s, "fzero", {handle("bench_cubic"), row({2, 3})}, 1000, 1); }
void BM_Fminbnd1000(benchmark::State& s) {
    counted(s, "fminbnd", {handle("bench_bowl"), Value(0.0), Value(4.0), options({})}, 1000, 1);
}
void BM_Integral1000(benchmark::State& s) { counted(s, "integral", {handle("bench_bell"), Value(0.0), Value(1.0)}, 1000, 1); }
// One callback through feval: the registry look-up and the argument vector.
void BM_FevalCallback(benchmark::State& s) { counted(s, "feval", {handle("bench_cubic"), Value(2.5)}, 1000, 1); }

BENCHMARK(BM_Ode45VanDerPol)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ode15sRobertson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fzero1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fminbnd1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Integral1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FevalCallback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
