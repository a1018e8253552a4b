// interp1 (linear) of 1e6 samples at 1e6 queries, spline and pchip through 1e3, 1e4 and 1e5 breaks
// evaluated at 1e6 points, polyfit of degree 10 on 1e6 points, polyval of degree 10 at 1e7 points
// and roots of degree 100, called by name; run.sh sets numpy's and scipy's figures beside them.
#include "../support/builtin_bench.hpp"

namespace {

using namespace marvex_builtins;

// n strictly increasing breaks with gaps in [0.5, 1.5).
Value breaks(uint64_t n, unsigned seed) {
    Value gaps = qv_bench::uniform_tensor({1, n}, 0.5, 1.5, seed);
    std::vector<double> x = gaps.as<Tensor>().data.vec();
    double at = 0.0;
    for (double& v : x) {
        at += v;
        v = at;
    }
    return Value(*make_tensor(std::move(x), {1, n}));
}

double last_break(const Value& x) { return x.as<Tensor>().data.vec().back(); }

void BM_Interp1Linear(benchmark::State& s) {
    const uint64_t n = 1000000;
    static const Value x = breaks(n, 1), y = qv_bench::uniform_tensor({1, n}, -1.0, 1.0, 2);
    static const Value q = qv_bench::uniform_tensor({1, n}, 1.0, last_break(x), 3);
    qv_bench::run_by_name(s, "interp1", {x, y, q}, 1, n);
}
BENCHMARK(BM_Interp1Linear)->Unit(benchmark::kMillisecond);

void cubic(benchmark::State& s, const char* name) {
    const uint64_t n = static_cast<uint64_t>(s.range(0)), m = 1000000;
    const Value x = breaks(n, 4), y = qv_bench::uniform_tensor({1, n}, -1.0, 1.0, 5);
    const Value q = qv_bench::uniform_tensor({1, m}, 1.0, last_break(x), 6);
    qv_bench::run_by_name(s, name, {x, y, q}, 1, m);
}
void BM_Spline(benchmark::State& s) { cubic(s, "spline"); }
void BM_Pchip(benchmark::State& s) { cubic(s, "pchip"); }
BENCHMARK(BM_Spline)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pchip)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Polyfit(benchmark::State& s) {
    const uint64_t m = 1000000;
    static const Value x = qv_bench::uniform_tensor({1, m}, -1.0, 1.0, 7), y = qv_bench::uniform_tensor({1, m}, -1.0, 1.0, 8);
    qv_bench::run_by_name(s, "polyfit", {x, y, Value(10.0)}, 1, m);
}
BENCHMARK(BM_Polyfit)->Unit(benchmark::kMillisecond);

void BM_Polyval(benchmark::State& s) {
    const uint64_t m = 10000000;
    static const Value p = qv_bench::uniform_tensor({1, 11}, -1.0, 1.0, 9), x = qv_bench::uniform_tensor({1, m}, -1.0, 1.0, 10);
    qv_bench::run_by_name(s, "polyval", {p, x}, 1, m);
}
BENCHMARK(BM_Polyval)->Unit(benchmark::kMillisecond);

void BM_Roots(benchmark::State& s) {
    static const Value c = qv_bench::uniform_tensor({1, 101}, -1.0, 1.0, 11);
    qv_bench::run_by_name(s, "roots", {c}, 1, 100);
}
BENCHMARK(BM_Roots)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
