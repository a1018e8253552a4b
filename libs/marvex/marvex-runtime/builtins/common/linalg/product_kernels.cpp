// The product engine: packed panels, register tiles per vector unit, column strips over threads.
//
// C (m x n) = A (m x k) * B (k x n). Column blocks of B and row blocks of A are packed into
// contiguous panels; a tile keeps an mr x nr block of C in vector registers and adds
// a(i, p) * b(p, j) for p ascending. Blocks along k continue the same sums from the values stored in
// C, so every element still adds its products in ascending p from +0.0 (the first block starts its
// accumulators at +0.0). Compiled without contraction into fused multiply-add.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/products.hpp"

namespace marvex_runtime::builtins::common::linalg {

namespace {

// A tile: kc steps over packed panels into the mv x nv corner of an mr x nr block of C.
// `first`: the accumulators start at +0.0 instead of C's stored partial sums.
using RealTile = void (*)(uint64_t kc, const double* ap, const double* bp, double* c, uint64_t ldc, uint64_t mv,
                          uint64_t nv, bool first);
using ComplexTile = void (*)(uint64_t kc, const double* ap, const double* bp, Complex* c, uint64_t ldc, uint64_t mv,
                             uint64_t nv, bool first);

template <class Tile>
struct Kernel {
    uint64_t mr;
    uint64_t nr;
    Tile tile;
};

// ---- Register tiles. W doubles a vector, MRV vectors a column of the tile, NR columns.

template <int W, int MRV, int NR>
[[gnu::always_inline]] inline void real_tile_body(uint64_t kc, const double* __restrict ap,
                                                  const double* __restrict bp, double* c, uint64_t ldc, uint64_t mv,
                                                  uint64_t nv, bool first) {
    typedef double V __attribute__((vector_size(W * 8)));
    typedef double VU __attribute__((vector_size(W * 8), aligned(8)));
    constexpr int MR = W * MRV;
    const bool full = mv == MR && nv == NR;
    alignas(64) double edge[NR * MR];
    double* cc = c;
    uint64_t ld = ldc;
    if (!full) {
        cc = edge;
        ld = MR;
        std::memset(edge, 0, sizeof edge);
        if (!first) {
            for (uint64_t j = 0; j < nv; ++j)
                for (uint64_t i = 0; i < mv; ++i) edge[i + j * MR] = c[i + j * ldc];
        }
    }
    V acc[NR][MRV];
#pragma GCC unroll 32
    for (int j = 0; j < NR; ++j) {
#pragma GCC unroll 8
        for (int v = 0; v < MRV; ++v) acc[j][v] = first ? V{} : *reinterpret_cast<const VU*>(cc + j * ld + v * W);
    }
    for (uint64_t p = 0; p < kc; ++p) {
        V a[MRV];
#pragma GCC unroll 8
        for (int v = 0; v < MRV; ++v) a[v] = *reinterpret_cast<const V*>(ap + v * W);
#pragma GCC unroll 32
        for (int j = 0; j < NR; ++j) {
            const double b = bp[j];
#pragma GCC unroll 8
            for (int v = 0; v < MRV; ++v) acc[j][v] = acc[j][v] + a[v] * b;
        }
        ap += MR;
        bp += NR;
    }
#pragma GCC unroll 32
    for (int j = 0; j < NR; ++j) {
#pragma GCC unroll 8
        for (int v = 0; v < MRV; ++v) *reinterpret_cast<VU*>(cc + j * ld + v * W) = acc[j][v];
    }
    if (!full) {
        for (uint64_t j = 0; j < nv; ++j)
            for (uint64_t i = 0; i < mv; ++i) c[i + j * ldc] = edge[i + j * MR];
    }
}

// Panels hold, per step p, the mr real parts and then the mr imaginary parts (A), the nr real
// parts and then the nr imaginary parts (B). Each term is formed in full before it is added.
template <int W, int MRV, int NR>
[[gnu::always_inline]] inline void complex_tile_body(uint64_t kc, const double* __restrict ap,
                                                     const double* __restrict bp, Complex* c, uint64_t ldc,
                                                     uint64_t mv, uint64_t nv, bool first) {
    typedef double V __attribute__((vector_size(W * 8)));
    constexpr int MR = W * MRV;
    alignas(64) double re[NR * MR];
    alignas(64) double im[NR * MR];
    if (first) {
        std::memset(re, 0, sizeof re);
        std::memset(im, 0, sizeof im);
    } else {
        for (uint64_t j = 0; j < NR; ++j) {
            for (uint64_t i = 0; i < MR; ++i) {
                const bool in = i < mv && j < nv;
                re[i + j * MR] = in ? c[i + j * ldc].real() : 0.0;
                im[i + j * MR] = in ? c[i + j * ldc].imag() : 0.0;
            }
        }
    }
    V acc_re[NR][MRV], acc_im[NR][MRV];
#pragma GCC unroll 32
    for (int j = 0; j < NR; ++j) {
#pragma GCC unroll 8
        for (int v = 0; v < MRV; ++v) {
            acc_re[j][v] = *reinterpret_cast<const V*>(re + j * MR + v * W);
            acc_im[j][v] = *reinterpret_cast<const V*>(im + j * MR + v * W);
        }
    }
    for (uint64_t p = 0; p < kc; ++p) {
        V ar[MRV], ai[MRV];
#pragma GCC unroll 8
        for (int v = 0; v < MRV; ++v) {
            ar[v] = *reinterpret_cast<const V*>(ap + v * W);
            ai[v] = *reinterpret_cast<const V*>(ap + MR + v * W);
        }
#pragma GCC unroll 32
        for (int j = 0; j < NR; ++j) {
            const double br = bp[j];
            const double bi = bp[NR + j];
#pragma GCC unroll 8
            for (int v = 0; v < MRV; ++v) {
                const V tre = ar[v] * br - ai[v] * bi;
                const V tim = ai[v] * br + ar[v] * bi;
                acc_re[j][v] = acc_re[j][v] + tre;
                acc_im[j][v] = acc_im[j][v] + tim;
            }
        }
        ap += 2 * MR;
        bp += 2 * NR;
    }
#pragma GCC unroll 32
    for (int j = 0; j < NR; ++j) {
#pragma GCC unroll 8
        for (int v = 0; v < MRV; ++v) {
            *reinterpret_cast<V*>(re + j * MR + v * W) = acc_re[j][v];
            *reinterpret_cast<V*>(im + j * MR + v * W) = acc_im[j][v];
        }
    }
    for (uint64_t j = 0; j < nv; ++j)
        for (uint64_t i = 0; i < mv; ++i) c[i + j * ldc] = Complex(re[i + j * MR], im[i + j * MR]);
}

#define QV_REAL_TILE(name, target, W, MRV, NR)                                                                      \
    target void name(uint64_t kc, const double* ap, const double* bp, double* c, uint64_t ldc, uint64_t mv,        \
                     uint64_t nv, bool first) {                                                                    \
        real_tile_body<W, MRV, NR>(kc, ap, bp, c, ldc, mv, nv, first);                                             \
    }
#define QV_COMPLEX_TILE(name, target, W, MRV, NR)                                                                   \
    target void name(uint64_t kc, const double* ap, const double* bp, Complex* c, uint64_t ldc, uint64_t mv,       \
                     uint64_t nv, bool first) {                                                                    \
        complex_tile_body<W, MRV, NR>(kc, ap, bp, c, ldc, mv, nv, first);                                          \
    }

QV_REAL_TILE(real_tile_generic, , 2, 2, 4)
QV_COMPLEX_TILE(complex_tile_generic, , 2, 1, 4)
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QV_HAS_X86_TILES 1
QV_REAL_TILE(real_tile_avx2, __attribute__((target("avx2"))), 4, 2, 4)
QV_COMPLEX_TILE(complex_tile_avx2, __attribute__((target("avx2"))), 4, 1, 4)
QV_REAL_TILE(real_tile_avx512, __attribute__((target("avx512f"))), 8, 3, 8)
QV_COMPLEX_TILE(complex_tile_avx512, __attribute__((target("avx512f"))), 8, 1, 4)
#endif

enum class Unit { Generic, Avx2, Avx512 };

Unit best_unit() {
#ifdef QV_HAS_X86_TILES
    static const Unit unit = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f")) return Unit::Avx512;
        if (__builtin_cpu_supports("avx2")) return Unit::Avx2;
        return Unit::Generic;
    }();
    return unit;
#else
    return Unit::Generic;
#endif
}

thread_local std::optional<Unit> t_unit;

Unit vector_unit() { return t_unit.value_or(best_unit()); }

const char* unit_name(Unit u) {
    switch (u) {
        case Unit::Avx512: return "avx512";
        case Unit::Avx2: return "avx2";
        default: return "generic";
    }
}

Kernel<RealTile> real_kernel(Unit u) {
    switch (u) {
#ifdef QV_HAS_X86_TILES
        case Unit::Avx512: return {24, 8, real_tile_avx512};
        case Unit::Avx2: return {8, 4, real_tile_avx2};
#endif
        default: return {4, 4, real_tile_generic};
    }
}

Kernel<ComplexTile> complex_kernel(Unit u) {
    switch (u) {
#ifdef QV_HAS_X86_TILES
        case Unit::Avx512: return {8, 4, complex_tile_avx512};
        case Unit::Avx2: return {4, 4, complex_tile_avx2};
#endif
        default: return {2, 4, complex_tile_generic};
    }
}

// ---- Packing. Panels are zero-padded to whole tiles; the padding's sums are never stored.

// Doubles a packed element takes: 1 real, 2 complex (the parts in separate runs).
template <class T>
constexpr uint64_t kParts = std::is_same_v<T, Complex> ? 2 : 1;

inline double re_of(double x) { return x; }
inline double re_of(Complex x) { return x.real(); }
inline double im_of(double) { return 0.0; }
inline double im_of(Complex x) { return x.imag(); }

// Rows [i0, i0 + mc) and steps [p0, p0 + kc) of A (leading dimension lda) as mr-row panels.
template <class T>
void pack_a(const T* a, uint64_t lda, uint64_t i0, uint64_t mc, uint64_t p0, uint64_t kc, uint64_t mr, double* out) {
    constexpr uint64_t parts = kParts<T>;
    for (uint64_t ir = 0; ir < mc; ir += mr) {
        const uint64_t rows = std::min(mr, mc - ir);
        for (uint64_t p = 0; p < kc; ++p) {
            const T* col = a + (p0 + p) * lda + i0 + ir;
            double* q = out + (ir / mr) * kc * mr * parts + p * mr * parts;
            for (uint64_t r = 0; r < rows; ++r) q[r] = re_of(col[r]);
            for (uint64_t r = rows; r < mr; ++r) q[r] = 0.0;
            if constexpr (parts == 2) {
                for (uint64_t r = 0; r < rows; ++r) q[mr + r] = im_of(col[r]);
                for (uint64_t r = rows; r < mr; ++r) q[mr + r] = 0.0;
            }
        }
    }
}

// Steps [p0, p0 + kc) and columns [j0, j0 + nc) of B (leading dimension ldb) as nr-column panels.
template <class T>
void pack_b(const T* b, uint64_t ldb, uint64_t p0, uint64_t kc, uint64_t j0, uint64_t nc, uint64_t nr, double* out) {
    constexpr uint64_t parts = kParts<T>;
    for (uint64_t jr = 0; jr < nc; jr += nr) {
        const uint64_t cols = std::min(nr, nc - jr);
        double* panel = out + (jr / nr) * kc * nr * parts;
        for (uint64_t c = 0; c < nr; ++c) {
            const T* col = c < cols ? b + (j0 + jr + c) * ldb + p0 : nullptr;
            for (uint64_t p = 0; p < kc; ++p) {
                double* q = panel + p * nr * parts;
                q[c] = col ? re_of(col[p]) : 0.0;
                if constexpr (parts == 2) q[nr + c] = col ? im_of(col[p]) : 0.0;
            }
        }
    }
}

// A 64-byte aligned scratch buffer of doubles for packed panels. Each thread keeps its two panel
// buffers of up to kKeptScratch doubles between products, so repeated products do not fault in
// fresh pages every time; larger ones are released with the product.
constexpr uint64_t kKeptScratch = uint64_t{1} << 20;

class Scratch {
public:
    Scratch(int slot, uint64_t n) {
        thread_local std::vector<double> kept[2];
        std::vector<double>& store = n <= kKeptScratch ? kept[slot] : own_;
        if (store.size() < n + 8) store.resize(n + 8);
        const auto at = reinterpret_cast<uintptr_t>(store.data());
        data_ = store.data() + ((64 - at % 64) % 64) / sizeof(double);
    }
    double* get() { return data_; }

private:
    std::vector<double> own_;
    double* data_ = nullptr;
};

constexpr uint64_t kKc = 256;
constexpr uint64_t kMcRows = 192;
constexpr uint64_t kNcCols = 2048;
// Products below this many multiply-adds go through the plain loop; above twice this many per
// worker, columns are split over threads.
constexpr uint64_t kSmallWork = 4096;
constexpr uint64_t kWorkPerThread = uint64_t{1} << 24;
// Up to this depth a product is one pass along k: A is packed once and C is written column strip
// by column strip, each appended to the output just before it is computed.
constexpr uint64_t kStripDepth = 64;

// Columns [j0, j1) of C, blocked over k, rows and columns (C sized already).
template <class T, class Tile>
void blocked_columns(const Kernel<Tile>& kern, const T* a, const T* b, T* c, uint64_t m, uint64_t k, uint64_t j0,
                     uint64_t j1) {
    constexpr uint64_t parts = kParts<T>;
    const uint64_t mc_max = std::max<uint64_t>(kern.mr, kMcRows / kern.mr * kern.mr);
    const uint64_t nc_max = std::max<uint64_t>(kern.nr, kNcCols / kern.nr * kern.nr);
    const uint64_t kc_max = std::min(k, kKc);
    Scratch apack(0, mc_max * kc_max * parts);
    Scratch bpack(1, std::min(nc_max, (j1 - j0 + kern.nr - 1) / kern.nr * kern.nr) * kc_max * parts);
    for (uint64_t jc = j0; jc < j1; jc += nc_max) {
        const uint64_t nc = std::min(nc_max, j1 - jc);
        for (uint64_t pc = 0; pc < k; pc += kKc) {
            const uint64_t kc = std::min(kKc, k - pc);
            pack_b(b, k, pc, kc, jc, nc, kern.nr, bpack.get());
            for (uint64_t ic = 0; ic < m; ic += mc_max) {
                const uint64_t mc = std::min(mc_max, m - ic);
                pack_a(a, m, ic, mc, pc, kc, kern.mr, apack.get());
                for (uint64_t jr = 0; jr < nc; jr += kern.nr) {
                    const double* bp = bpack.get() + (jr / kern.nr) * kc * kern.nr * parts;
                    const uint64_t nv = std::min(kern.nr, nc - jr);
                    for (uint64_t ir = 0; ir < mc; ir += kern.mr) {
                        const double* ap = apack.get() + (ir / kern.mr) * kc * kern.mr * parts;
                        kern.tile(kc, ap, bp, c + (ic + ir) + (jc + jr) * m, m, std::min(kern.mr, mc - ir), nv,
                                  pc == 0);
                    }
                }
            }
        }
    }
}

// One pass along k (k <= kStripDepth): the output grows by one column strip at a time.
template <class T, class Tile>
void strip_columns(const Kernel<Tile>& kern, const T* a, const T* b, uint64_t m, uint64_t k, uint64_t n,
                   std::vector<T>& out) {
    constexpr uint64_t parts = kParts<T>;
    const uint64_t panels = (m + kern.mr - 1) / kern.mr;
    Scratch apack(0, panels * kern.mr * k * parts);
    Scratch bpack(1, kern.nr * k * parts);
    pack_a(a, m, 0, m, 0, k, kern.mr, apack.get());
    for (uint64_t j = 0; j < n; j += kern.nr) {
        const uint64_t nv = std::min(kern.nr, n - j);
        pack_b(b, k, 0, k, j, nv, kern.nr, bpack.get());
        out.resize((j + nv) * m);
        T* c = out.data() + j * m;
        for (uint64_t ir = 0; ir < m; ir += kern.mr)
            kern.tile(k, apack.get() + (ir / kern.mr) * k * kern.mr * parts, bpack.get(), c + ir, m,
                      std::min(kern.mr, m - ir), nv, true);
    }
}

template <class T>
void plain_product(const T* a, const T* b, uint64_t m, uint64_t k, uint64_t n, std::vector<T>& out);

template <>
void plain_product<double>(const double* a, const double* b, uint64_t m, uint64_t k, uint64_t n,
                           std::vector<double>& out) {
    for (uint64_t j = 0; j < n; ++j) {
        for (uint64_t i = 0; i < m; ++i) {
            double s = 0.0;
            for (uint64_t p = 0; p < k; ++p) s = s + a[i + p * m] * b[p + j * k];
            out.push_back(s);
        }
    }
}

template <>
void plain_product<Complex>(const Complex* a, const Complex* b, uint64_t m, uint64_t k, uint64_t n,
                            std::vector<Complex>& out) {
    for (uint64_t j = 0; j < n; ++j) {
        for (uint64_t i = 0; i < m; ++i) {
            double re = 0.0, im = 0.0;
            for (uint64_t p = 0; p < k; ++p) {
                const Complex x = a[i + p * m], y = b[p + j * k];
                const double tre = x.real() * y.real() - x.imag() * y.imag();
                const double tim = x.imag() * y.real() + x.real() * y.imag();
                re = re + tre;
                im = im + tim;
            }
            out.emplace_back(re, im);
        }
    }
}

// A row times a matrix: every output is one chain along p; eight chains run side by side.
void row_times_matrix(const double* a, const double* b, uint64_t k, uint64_t n, std::vector<double>& out) {
    uint64_t j = 0;
    for (; j + 8 <= n; j += 8) {
        double s[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        const double* col = b + j * k;
        for (uint64_t p = 0; p < k; ++p) {
            const double x = a[p];
#pragma GCC unroll 8
            for (int c = 0; c < 8; ++c) s[c] = s[c] + x * col[p + c * k];
        }
        out.insert(out.end(), s, s + 8);
    }
    plain_product(a, b + j * k, 1, k, n - j, out);
}

// A matrix times a column: a block of rows accumulates column after column of A.
void matrix_times_column(const double* a, const double* b, uint64_t m, uint64_t k, std::vector<double>& out) {
    constexpr uint64_t kBlock = 512;
    double acc[kBlock];
    for (uint64_t i0 = 0; i0 < m; i0 += kBlock) {
        const uint64_t rows = std::min(kBlock, m - i0);
        std::fill(acc, acc + rows, 0.0);
        for (uint64_t p = 0; p < k; ++p) {
            const double* col = a + p * m + i0;
            const double y = b[p];
            for (uint64_t r = 0; r < rows; ++r) acc[r] = acc[r] + col[r] * y;
        }
        out.insert(out.end(), acc, acc + rows);
    }
}

uint64_t worker_count(uint64_t m, uint64_t k, uint64_t n, uint64_t nr, unsigned cap) {
    uint64_t work = m * k;
    if (__builtin_mul_overflow(work, n, &work)) work = UINT64_MAX;
    uint64_t workers = std::max<uint64_t>(1, work / (2 * kWorkPerThread));
    workers = std::min<uint64_t>(workers, std::max(1u, std::thread::hardware_concurrency()));
    workers = std::min<uint64_t>(workers, (n + nr - 1) / nr);
    if (cap) workers = std::min<uint64_t>(workers, cap);
    return std::max<uint64_t>(workers, 1);
}

template <class T, class Tile>
void product(const Kernel<Tile>& kern, const T* a, const T* b, uint64_t m, uint64_t k, uint64_t n,
             std::vector<T>& out, unsigned threads) {
    out.clear();
    uint64_t count = m * n;
    out.reserve(count);
    if constexpr (std::is_trivially_copyable_v<T>) marvex_builtins::advise_huge_pages(out.data(), count * sizeof(T));
    if (count == 0) return;
    if (k == 0) {
        out.resize(count);
        return;
    }
    if (m * k * n <= kSmallWork) return plain_product(a, b, m, k, n, out);
    if constexpr (std::is_same_v<T, double>) {
        if (m == 1) return row_times_matrix(a, b, k, n, out);
        if (n == 1) return matrix_times_column(a, b, m, k, out);
    }
    const uint64_t workers = worker_count(m, k, n, kern.nr, threads);
    if (workers == 1 && k <= kStripDepth) return strip_columns(kern, a, b, m, k, n, out);
    out.resize(count);
    if (workers == 1) return blocked_columns(kern, a, b, out.data(), m, k, 0, n);
    // Whole tiles of columns per worker, the remainder spread over the first ones.
    const uint64_t strips = (n + kern.nr - 1) / kern.nr;
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    uint64_t j0 = 0;
    for (uint64_t w = 0; w < workers; ++w) {
        const uint64_t take = strips / workers + (w < strips % workers ? 1 : 0);
        const uint64_t j1 = std::min(n, j0 + take * kern.nr);
        if (w + 1 == workers) {
            blocked_columns(kern, a, b, out.data(), m, k, j0, j1);
        } else {
            pool.emplace_back([&kern, a, b, &out, m, k, j0, j1] { blocked_columns(kern, a, b, out.data(), m, k, j0, j1); });
        }
        j0 = j1;
    }
    for (std::thread& t : pool) t.join();
}

}  // namespace

void product_real(const double* left, const double* right, uint64_t m, uint64_t k, uint64_t n,
                  std::vector<double>& out, unsigned threads) {
    const Kernel<RealTile> kern = real_kernel(vector_unit());
    product(kern, left, right, m, k, n, out, threads);
}

void product_complex(const Complex* left, const Complex* right, uint64_t m, uint64_t k, uint64_t n,
                     std::vector<Complex>& out, unsigned threads) {
    const Kernel<ComplexTile> kern = complex_kernel(vector_unit());
    product(kern, left, right, m, k, n, out, threads);
}

std::vector<double> reference_product_real(const double* left, const double* right, uint64_t m, uint64_t k,
                                           uint64_t n) {
    std::vector<double> out;
    out.reserve(m * n);
    if (k == 0) {
        out.resize(m * n);
        return out;
    }
    plain_product(left, right, m, k, n, out);
    return out;
}

std::vector<Complex> reference_product_complex(const Complex* left, const Complex* right, uint64_t m, uint64_t k,
                                               uint64_t n) {
    std::vector<Complex> out;
    out.reserve(m * n);
    if (k == 0) {
        out.resize(m * n);
        return out;
    }
    plain_product(left, right, m, k, n, out);
    return out;
}

const char* product_kernel_name() { return unit_name(vector_unit()); }

std::vector<std::string> product_units() {
    std::vector<std::string> units{"generic"};
    if (best_unit() >= Unit::Avx2) units.emplace_back("avx2");
    if (best_unit() >= Unit::Avx512) units.emplace_back("avx512");
    return units;
}

void use_product_unit(std::string_view unit) {
    t_unit.reset();
    for (Unit u : {Unit::Generic, Unit::Avx2, Unit::Avx512}) {
        if (unit == unit_name(u) && u <= best_unit()) t_unit = u;
    }
}

}  // namespace marvex_runtime::builtins::common::linalg
