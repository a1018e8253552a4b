// mtimes of square matrices of order 256, 1024 and 2048 and of 2000-by-10 by 10-by-2000, transpose of
// 4000-by-4000 and dot of two 1e7 vectors, called by name; run.sh prints numpy's @, .T.copy() and
// np.dot beside them. The bounds: BM_MulAddBound runs independent separate multiply-add chains in
// vector registers (the limit the fixed order allows a product, per thread); BM_ProductOneThread
// is the product engine on one thread; BM_LatencyBound is one dependent addition per element (dot).
#include <thread>

#include "../support/builtin_bench.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/products.hpp"

namespace {

using namespace marvex_builtins;
namespace la = marvex_runtime::builtins::common::linalg;

Value matrix(uint64_t rows, uint64_t cols, unsigned seed) { return qv_bench::uniform_tensor({rows, cols}, -1, 1, seed); }

void product_counters(benchmark::State& state, double flops, double threads) {
    state.counters["GFLOPS"] = benchmark::Counter(flops * double(state.iterations()) / 1e9, benchmark::Counter::kIsRate);
    state.counters["threads"] = threads;
}

// Workers the engine takes for an m x k x n product (as it splits columns).
double workers(uint64_t m, uint64_t k, uint64_t n) {
    const double w = std::max(1.0, std::floor(double(m) * double(k) * double(n) / double(uint64_t{1} << 25)));
    return std::min({w, double(std::max(1u, std::thread::hardware_concurrency())), std::ceil(double(n) / 8)});
}

void BM_Mtimes(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    const std::vector<Value> args{matrix(n, n, 1), matrix(n, n, 2)};
    qv_bench::run_by_name(state, "mtimes", args, 1, n * n);
    product_counters(state, 2.0 * double(n) * double(n) * double(n), workers(n, n, n));
}
BENCHMARK(BM_Mtimes)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MtimesOuter(benchmark::State& state) {
    const std::vector<Value> args{matrix(2000, 10, 3), matrix(10, 2000, 4)};
    qv_bench::run_by_name(state, "mtimes", args, 1, 2000 * 2000);
    product_counters(state, 2.0 * 2000 * 10 * 2000, workers(2000, 10, 2000));
}
BENCHMARK(BM_MtimesOuter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProductOneThread(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    const Value a = matrix(n, n, 1), b = matrix(n, n, 2);
    std::vector<double> out;
    for (auto _ : state) {
        la::product_real(a.as<Tensor>().data.data(), b.as<Tensor>().data.data(), n, n, n, out, 1);
        benchmark::DoNotOptimize(out.data());
    }
    product_counters(state, 2.0 * double(n) * double(n) * double(n), 1);
    state.SetLabel(la::product_kernel_name());
}
BENCHMARK(BM_ProductOneThread)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

// Twelve independent chains acc = acc + v * y of vectors of W doubles in registers; v comes from a
// small buffer that stays in the first-level cache, so no product can be hoisted out of the loop.
template <int W>
[[gnu::always_inline]] inline double mul_add_chains(uint64_t steps, const double* buffer) {
    typedef double V __attribute__((vector_size(W * 8)));
    V acc[12], y[12];
    for (int i = 0; i < 12; ++i) {
        acc[i] = V{} + 1e-3 * i;
        y[i] = V{} + (0.999999999 - 1e-9 * i);
    }
    for (uint64_t s = 0; s < steps; ++s) {
        V v;
        __builtin_memcpy(&v, buffer + (s & 63) * W, sizeof v);
#pragma GCC unroll 12
        for (int i = 0; i < 12; ++i) acc[i] = acc[i] + v * y[i];
    }
    double r = 0;
    for (int i = 0; i < 12; ++i) {
        double lanes[W];
        __builtin_memcpy(lanes, &acc[i], sizeof lanes);
        r += lanes[0];
    }
    return r;
}

__attribute__((target("avx512f"))) double chains_avx512(uint64_t steps, const double* buffer) {
    return mul_add_chains<8>(steps, buffer);
}
__attribute__((target("avx2"))) double chains_avx2(uint64_t steps, const double* buffer) {
    return mul_add_chains<4>(steps, buffer);
}
double chains_generic(uint64_t steps, const double* buffer) { return mul_add_chains<2>(steps, buffer); }

// The fixed order's limit per thread on the unit the engine uses: GFLOPS of independent separate
// multiplies and additions (2 flops per lane per step).
void BM_MulAddBound(benchmark::State& state) {
    const std::string unit = la::product_kernel_name();
    const int width = unit == "avx512" ? 8 : unit == "avx2" ? 4 : 2;
    constexpr uint64_t kSteps = 1 << 24;
    std::vector<double> buffer(64 * 8, 1.0);
    for (auto _ : state) {
        const double r = unit == "avx512" ? chains_avx512(kSteps, buffer.data())
                         : unit == "avx2" ? chains_avx2(kSteps, buffer.data())
                                          : chains_generic(kSteps, buffer.data());
        benchmark::DoNotOptimize(r);
    }
    product_counters(state, 2.0 * 12 * width * double(kSteps), 1);
    state.SetLabel(unit);
}
BENCHMARK(BM_MulAddBound)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Transpose(benchmark::State& state) {
    const std::vector<Value> args{matrix(4000, 4000, 5)};
    qv_bench::run_by_name(state, "transpose", args, 1, 4000 * 4000);
}
BENCHMARK(BM_Transpose)->Unit(benchmark::kMillisecond)->UseRealTime();

const Value& long_vector(unsigned seed) {
    static const Value a = qv_bench::uniform_tensor({10'000'000, 1}, -1, 1, 6);
    static const Value b = qv_bench::uniform_tensor({10'000'000, 1}, -1, 1, 7);
    return seed == 0 ? a : b;
}

void BM_Dot(benchmark::State& state) {
    const std::vector<Value> args{long_vector(0), long_vector(1)};
    qv_bench::run_by_name(state, "dot", args, 1, 10'000'000);
}
BENCHMARK(BM_Dot)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LatencyBound(benchmark::State& state) { qv_bench::latency_bound(state, long_vector(0).as<Tensor>().data); }
BENCHMARK(BM_LatencyBound)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
