// The one-operand elementwise builtins called by name on a 1-by-1e7 row (exp also on 1e6 complex
// values). run.sh sets the figures beside numpy's and scipy's.
//
//   bash bench/marvex_unary/run.sh
#include <benchmark/benchmark.h>

#include <complex>
#include <random>
#include <vector>

#include "../support/builtin_bench.hpp"

namespace {

using marvex_builtins::Value;

constexpr uint64_t kCount = 10'000'000;

// Each builtin's input: a domain where its result is real.
const Value& input(const char* name) {
    // All five rows are built on the first call, whichever name is asked for, and live until exit:
    // 1e7 doubles each, about 400 MB together.
    static const Value symmetric = qv_bench::uniform_tensor({1, kCount}, -100, 100, 1);
    static const Value exponents = qv_bench::uniform_tensor({1, kCount}, -10, 10, 2);
    static const Value positive = qv_bench::uniform_tensor({1, kCount}, 1e-3, 1e3, 3);
    // The upper end keeps results finite: gamma(20) is 19!, about 1.2e17.
    static const Value gamma_args = qv_bench::uniform_tensor({1, kCount}, 0.5, 20, 4);
    // Runs past both ends of the uint8 range 0 to 255, so out-of-range inputs are measured too.
    static const Value bytes = qv_bench::uniform_tensor({1, kCount}, -50, 300, 5);
    // A string_view makes the comparisons below compare characters, not pointers.
    const std::string_view n = name;
    if (n == "abs") return symmetric;
    if (n == "exp") return exponents;
    if (n == "gamma") return gamma_args;
    if (n == "uint8") return bytes;
    // log, log2 and sqrt end here, as does any unlisted name, so a builtin needing another domain
    // must get its own branch.
    return positive;
}

void BM_unary(benchmark::State& state, const char* name) {
    qv_bench::run_by_name(state, name, {input(name)}, 1, kCount);
}

void BM_complex_exp(benchmark::State& state) {
    constexpr uint64_t n = 1'000'000;
    std::mt19937_64 rng(6);
    std::uniform_real_distribution<double> u(-10, 10);
    std::vector<std::complex<double>> z(n);
    // Braces fix the order of the draws, real part first, so the seed gives the same values each
    // run.
    for (auto& v : z) v = {u(rng), u(rng)};
    const Value arg(*marvex_builtins::make_complex_tensor(std::move(z), {1, n}));
    qv_bench::run_by_name(state, "exp", {arg}, 1, n);
}

// The bare word only labels the row; the quoted one picks both builtin and input.
BENCHMARK_CAPTURE(BM_unary, abs, "abs")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_unary, exp, "exp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_unary, log, "log")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_unary, log2, "log2")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_unary, sqrt, "sqrt")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_unary, gamma, "gamma")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_unary, uint8, "uint8")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_complex_exp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
