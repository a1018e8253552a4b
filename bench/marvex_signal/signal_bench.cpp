// fft of 2^20, 10^6 and the prime 1000003 samples (the first call, which plans, apart), fft2 of
// 2048-by-2048, conv of 1e6 by 1e3 samples,
// conv2 of 1000-by-1000 by 15-by-15 and filter of 1e6 samples with an 8th-order IIR, called by name;
// run.sh sets scipy's figures beside them.
// The *Bound cases are the fixed direct orders on bare arrays: the products of conv and conv2 added
// in the documented order, and the filter's recursion with its state in registers.
#include <emmintrin.h>

#include "../support/builtin_bench.hpp"
#include "marvex/marvex-runtime/builtins/common/fft_engine.hpp"

namespace {

using namespace marvex_builtins;

Value data(Shape shape, unsigned seed) {
    return qv_bench::uniform_tensor(std::move(shape), -1.0, 1.0, seed);
}

std::span<const double> elements(const Value& v) {
    return v.as<Tensor>().data.span();
}

// y[j] += w * x[j], two elements at a time.
void add_scaled(double* y, const double* x, double w, size_t n) {
    const __m128d vw = _mm_set1_pd(w);
    size_t j = 0;
    for (; j + 2 <= n; j += 2)
        _mm_storeu_pd(y + j, _mm_add_pd(_mm_loadu_pd(y + j), _mm_mul_pd(_mm_loadu_pd(x + j), vw)));
    for (; j < n; ++j) y[j] += x[j] * w;
}

void BM_Fft(benchmark::State& s) {
    const uint64_t n = static_cast<uint64_t>(s.range(0));
    const Value x = data({1, n}, 1);
    qv_bench::run_by_name(s, "fft", {x}, 1, n);
}
BENCHMARK(BM_Fft)->Arg(1 << 20)->Arg(1000000)->Arg(1000003)->Unit(benchmark::kMillisecond);

// Every call a first call: the kept plans are let go before it, outside the timing.
void BM_FftFirst(benchmark::State& s) {
    const uint64_t n = static_cast<uint64_t>(s.range(0));
    const std::vector<Value> args{data({1, n}, 1)};
    for (auto _ : s) {
        s.PauseTiming();
        marvex_runtime::builtins::common::fft_engine::forget_plans();
        s.ResumeTiming();
        auto r = marvex_runtime::call_builtin("fft", args, 1);
        if (!r) s.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_FftFirst)->Arg(1 << 20)->Arg(1000000)->Arg(1000003)->Unit(benchmark::kMillisecond);

void BM_Fft2(benchmark::State& s) {
    const Value x = data({2048, 2048}, 2);
    qv_bench::run_by_name(s, "fft2", {x}, 1, 2048 * 2048);
}
BENCHMARK(BM_Fft2)->Unit(benchmark::kMillisecond);

const Value& conv_signal() {
    static const Value v = data({1, 1000000}, 3);
    return v;
}
const Value& conv_kernel() {
    static const Value v = data({1, 1000}, 4);
    return v;
}

void BM_Conv(benchmark::State& s) {
    qv_bench::run_by_name(s, "conv", {conv_signal(), conv_kernel()}, 1, 1000000ull * 1000);
}
BENCHMARK(BM_Conv)->Unit(benchmark::kMillisecond);

// acc[i + j] += a[i] * b[j] with i outermost, into a zeroed accumulator, two elements of acc at a time.
void BM_ConvBound(benchmark::State& s) {
    const std::span<const double> a = elements(conv_signal()), b = elements(conv_kernel());
    for (auto _ : s) {
        std::vector<double> acc(a.size() + b.size() - 1, 0.0);
        for (size_t i = 0; i < a.size(); ++i) add_scaled(acc.data() + i, b.data(), a[i], b.size());
        benchmark::DoNotOptimize(acc.data());
    }
    s.SetItemsProcessed(static_cast<int64_t>(s.iterations() * a.size() * b.size()));
}
BENCHMARK(BM_ConvBound)->Unit(benchmark::kMillisecond);

const Value& image() {
    static const Value v = data({1000, 1000}, 5);
    return v;
}
const Value& stencil() {
    static const Value v = data({15, 15}, 6);
    return v;
}

void BM_Conv2(benchmark::State& s) {
    qv_bench::run_by_name(s, "conv2", {image(), stencil()}, 1, 1000000ull * 225);
}
BENCHMARK(BM_Conv2)->Unit(benchmark::kMillisecond);

// F(t + k, l + i) += X(t, l) * K(k, i): per output element the products in the order l, t; written
// as whole-column updates (l, i, k descending, t), which meets them in that same order.
void BM_Conv2Bound(benchmark::State& s) {
    const std::span<const double> x = elements(image()), k = elements(stencil());
    const size_t xr = 1000, xc = 1000, kr = 15, kc = 15, fr = xr + kr - 1;
    for (auto _ : s) {
        std::vector<double> f(fr * (xc + kc - 1), 0.0);
        for (size_t l = 0; l < xc; ++l)
            for (size_t i = 0; i < kc; ++i)
                for (size_t q = kr; q-- > 0;)
                    add_scaled(f.data() + (l + i) * fr + q, x.data() + l * xr, k[q + i * kr], xr);
        benchmark::DoNotOptimize(f.data());
    }
    s.SetItemsProcessed(static_cast<int64_t>(s.iterations() * x.size() * k.size()));
}
BENCHMARK(BM_Conv2Bound)->Unit(benchmark::kMillisecond);

// A stable 8th-order IIR: an averaging numerator over the denominator (1 - 0.5/z)^8.
const Value& numerator() {
    static const Value v = Value(*make_tensor(std::vector<double>(9, 1.0 / 9), {1, 9}));
    return v;
}
const Value& denominator() {
    static const Value v = Value(*make_tensor({1, -4, 7, -7, 4.375, -1.75, 0.4375, -0.0625, 0.00390625}, {1, 9}));
    return v;
}
const Value& signal() {
    static const Value v = data({1000000, 1}, 7);
    return v;
}

void BM_Filter(benchmark::State& s) {
    qv_bench::run_by_name(s, "filter", {numerator(), denominator(), signal()}, 1, 1000000);
}
BENCHMARK(BM_Filter)->Unit(benchmark::kMillisecond);

// The transposed direct form II, z[k - 1] = (z[k] + b[k] v) - a[k] w, its eight delays in registers.
void BM_FilterBound(benchmark::State& s) {
    const std::span<const double> b = elements(numerator()), a = elements(denominator()), x = elements(signal());
    for (auto _ : s) {
        std::vector<double> y;
        y.reserve(x.size());
        double z[9] = {};
        for (double v : x) {
            const double w = b[0] * v + z[0];
            y.push_back(w);
            for (int k = 1; k <= 8; ++k) z[k - 1] = (z[k] + b[k] * v) - a[k] * w;
        }
        benchmark::DoNotOptimize(y.data());
    }
    s.SetItemsProcessed(static_cast<int64_t>(s.iterations() * x.size()));
}
BENCHMARK(BM_FilterBound)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
