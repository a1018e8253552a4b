// lu, qr and chol of 500- and 1000-order real matrices (SPD for chol), svd of a 1000-order matrix
// with and without vectors and eig of a 500-order matrix with vectors, called by name; beside them
// the bound of the fixed unblocked complex eliminations of lu, qr and chol: their inner loops alone,
// on the same complex data, with nothing around them. run.sh prints scipy and numpy beside them.
#include <complex>
#include <cmath>

#include "../support/builtin_bench.hpp"

namespace {

using marvex_builtins::Value;
using Complex = std::complex<double>;

Value matrix(uint64_t n, unsigned seed) { return qv_bench::uniform_tensor({n, n}, -1, 1, seed); }

// B B^T + n I for a uniform B.
Value spd(uint64_t n) {
    const Value b = matrix(n, 7);
    const std::vector<double>& x = b.as<marvex_builtins::Tensor>().data.vec();
    std::vector<double> a(n * n, 0.0);
    for (uint64_t k = 0; k < n; ++k)
        for (uint64_t j = 0; j < n; ++j) {
            const double bjk = x[j + k * n];
            for (uint64_t i = 0; i < n; ++i) a[i + j * n] += x[i + k * n] * bjk;
        }
    for (uint64_t i = 0; i < n; ++i) a[i + i * n] += static_cast<double>(n);
    return Value(*marvex_builtins::make_tensor(std::move(a), {n, n}));
}

void BM_Lu(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    qv_bench::run_by_name(state, "lu", {matrix(n, 1)}, 3, n * n);
}
void BM_Qr(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    qv_bench::run_by_name(state, "qr", {matrix(n, 2)}, 2, n * n);
}
void BM_Chol(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    qv_bench::run_by_name(state, "chol", {spd(n)}, 1, n * n);
}
void BM_SvdValues(benchmark::State& state) { qv_bench::run_by_name(state, "svd", {matrix(1000, 3)}, 1, 1000 * 1000); }
void BM_SvdVectors(benchmark::State& state) { qv_bench::run_by_name(state, "svd", {matrix(1000, 3)}, 3, 1000 * 1000); }
void BM_Eig(benchmark::State& state) { qv_bench::run_by_name(state, "eig", {matrix(500, 4)}, 2, 500 * 500); }

std::vector<Complex> complex_copy(const Value& v) {
    std::vector<Complex> c;
    for (double x : v.as<marvex_builtins::Tensor>().data.vec()) c.emplace_back(x, 0);
    return c;
}

// The elimination's rank-one updates on interleaved complex columns, no pivot search or output.
void BM_LuBound(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    const std::vector<Complex> a0 = complex_copy(matrix(n, 1));
    for (auto _ : state) {
        std::vector<Complex> a = a0;
        for (uint64_t k = 0; k < n; ++k) {
            double* f = reinterpret_cast<double*>(a.data() + k * n);
            const double pr = f[2 * k], pi = f[2 * k + 1], d = pr * pr + pi * pi;
            for (uint64_t i = k + 1; i < n; ++i) {
                const double ar = f[2 * i], ai = f[2 * i + 1];
                f[2 * i] = (ar * pr + ai * pi) / d;
                f[2 * i + 1] = (ai * pr - ar * pi) / d;
            }
            for (uint64_t j = k + 1; j < n; ++j) {
                double* c = reinterpret_cast<double*>(a.data() + j * n);
                const double ur = c[2 * k], ui = c[2 * k + 1];
                for (uint64_t i = k + 1; i < n; ++i) {
                    const double fr = f[2 * i], fi = f[2 * i + 1];
                    c[2 * i] = c[2 * i] - (fr * ur - fi * ui);
                    c[2 * i + 1] = c[2 * i + 1] - (fr * ui + fi * ur);
                }
            }
        }
        benchmark::DoNotOptimize(a.data());
    }
}

// Householder reflections applied column by column (a dot product and an update per column), then
// Q formed the same way, on the unit-diagonal vectors of A's own columns.
void BM_QrBound(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    const std::vector<Complex> a0 = complex_copy(matrix(n, 2));
    auto reflect = [n](Complex* c, const Complex* v, uint64_t k, Complex tau) {
        Complex s = c[k];
        for (uint64_t i = k + 1; i < n; ++i)
            s += Complex(v[i].real() * c[i].real() + v[i].imag() * c[i].imag(),
                         v[i].real() * c[i].imag() - v[i].imag() * c[i].real());
        const Complex t(tau.real() * s.real() - tau.imag() * s.imag(), tau.real() * s.imag() + tau.imag() * s.real());
        c[k] -= t;
        for (uint64_t i = k + 1; i < n; ++i)
            c[i] -= Complex(v[i].real() * t.real() - v[i].imag() * t.imag(),
                            v[i].real() * t.imag() + v[i].imag() * t.real());
    };
    for (auto _ : state) {
        std::vector<Complex> a = a0, q(n * n, Complex(0, 0));
        for (uint64_t i = 0; i < n; ++i) q[i + i * n] = 1;
        const Complex tau(1e-3, 0);
        for (uint64_t k = 0; k < n; ++k)
            for (uint64_t j = k + 1; j < n; ++j) reflect(a.data() + j * n, a.data() + k * n, k, tau);
        for (uint64_t k = n; k-- > 0;)
            for (uint64_t j = k; j < n; ++j) reflect(q.data() + j * n, a.data() + k * n, k, tau);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(q.data());
    }
}

// The column-oriented Cholesky's conjugated dot products over the factor's columns.
void BM_CholBound(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    const std::vector<Complex> a = complex_copy(spd(n));
    for (auto _ : state) {
        std::vector<Complex> r(n * n, Complex(0, 0));
        for (uint64_t i = 0; i < n; ++i) {
            Complex* ri = r.data() + i * n;
            for (uint64_t k = 0; k <= i; ++k) {
                const Complex* rk = r.data() + k * n;
                double sr = a[k + i * n].real(), si = a[k + i * n].imag();
                for (uint64_t q = 0; q < k; ++q) {
                    sr -= rk[q].real() * ri[q].real() + rk[q].imag() * ri[q].imag();
                    si -= rk[q].real() * ri[q].imag() - rk[q].imag() * ri[q].real();
                }
                if (k < i) {
                    const double d = rk[k].real() * rk[k].real();
                    ri[k] = Complex(sr * rk[k].real() / d, si * rk[k].real() / d);
                } else {
                    ri[i] = Complex(std::sqrt(sr), 0);
                }
            }
        }
        benchmark::DoNotOptimize(r.data());
    }
}

BENCHMARK(BM_Lu)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LuBound)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Qr)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QrBound)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Chol)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CholBound)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SvdValues)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SvdVectors)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Eig)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
