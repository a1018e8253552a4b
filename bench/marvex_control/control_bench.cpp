// step, impulse and nyquist of an 8th-order continuous model on their default grids, a discrete
// step of 1e6 samples and qammod of 1e7 symbols with M = 64, called by name; run.sh sets scipy's
// step, impulse, freqs and dlsim and a vectorised numpy Gray mapping beside them.
#include <random>

#include "../support/builtin_bench.hpp"

namespace {

using namespace marvex_builtins;

Value row(std::vector<double> v) {
    const uint64_t n = v.size();
    return Value(*make_tensor(std::move(v), {1, n}));
}

// The monic polynomial with the given real roots, highest power first.
std::vector<double> poly(const std::vector<double>& roots) {
    std::vector<double> c{1.0};
    for (double r : roots) {
        std::vector<double> next(c.size() + 1, 0.0);
        for (size_t k = 0; k < c.size(); ++k) {
            next[k] += c[k];
            next[k + 1] -= r * c[k];
        }
        c = std::move(next);
    }
    return c;
}

Value tf(std::vector<double> num, std::vector<double> den, double ts = 0.0) {
    return *marvex_runtime::call_builtin("tf", std::vector<Value>{row(std::move(num)), row(std::move(den)), Value(ts)});
}

// Poles -1 ... -8 with unit DC gain; discrete poles 0.1 ... 0.8 at Ts = 1.
const Value& continuous() {
    static const Value v = tf({40320.0}, poly({-1, -2, -3, -4, -5, -6, -7, -8}));
    return v;
}
const Value& discrete() {
    static const Value v = tf({1.0}, poly({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}), 1.0);
    return v;
}

void BM_Step(benchmark::State& s) { qv_bench::run_by_name(s, "step", {continuous()}, 2, 101); }
BENCHMARK(BM_Step)->Unit(benchmark::kMillisecond);

void BM_Impulse(benchmark::State& s) { qv_bench::run_by_name(s, "impulse", {continuous()}, 2, 100); }
BENCHMARK(BM_Impulse)->Unit(benchmark::kMillisecond);

void BM_Nyquist(benchmark::State& s) { qv_bench::run_by_name(s, "nyquist", {continuous()}, 3, 200); }
BENCHMARK(BM_Nyquist)->Unit(benchmark::kMillisecond);

void BM_DiscreteStep(benchmark::State& s) {
    qv_bench::run_by_name(s, "step", {discrete(), Value(999999.0)}, 2, 1000000);
}
BENCHMARK(BM_DiscreteStep)->Unit(benchmark::kMillisecond);

const Value& symbols() {
    static const Value v = [] {
        std::mt19937_64 rng(11);
        std::vector<double> x(10000000);
        for (double& e : x) e = static_cast<double>(rng() % 64);
        return row(std::move(x));
    }();
    return v;
}

void BM_Qammod(benchmark::State& s) { qv_bench::run_by_name(s, "qammod", {symbols(), Value(64.0)}, 1, 10000000); }
BENCHMARK(BM_Qammod)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
