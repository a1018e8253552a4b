// Convolution loops, orientations and window generation shared by the signal builtins.
#include "marvex/marvex-runtime/builtins/math/signal/common.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "common/logging/log.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/strided_gather.hpp"
#include "marvex/marvex-runtime/builtins/common/vector_width.hpp"

namespace marvex_runtime::builtins::math::signal {

namespace common_detail {

// The kept range [start, start + count) of a full result of `full` elements.
struct Crop {
    // A count of 0 keeps nothing, whatever the start.
    uint64_t start = 0, count = 0;
};

// Both lengths must be at least 1, or the unsigned subtractions wrap; convolve returns early for
// empty input. With na = 5 and nb = 3 the full result has 7 elements, Same keeps {1, 5} and Valid
// keeps {2, 3}. If b is longer than a, no position overlaps completely and Valid is empty.
Crop crop_1d(uint64_t na, uint64_t nb, ConvShape shape) {
    const uint64_t full = na + nb - 1;
    switch (shape) {
        case ConvShape::Full: return {0, full};
        case ConvShape::Same: return {(nb - 1) / 2, na};
        case ConvShape::Valid: return nb - 1 >= na ? Crop{0, 0} : Crop{nb - 1, na - nb + 1};
    }
    return {0, full};
}

template <class T>
std::vector<T> kept(std::vector<T> full, Crop c) {
    // A crop that covers everything hands the vector back without copying its elements.
    if (c.start == 0 && c.count == full.size()) return full;
    return std::vector<T>(full.begin() + static_cast<ptrdiff_t>(c.start),
                          full.begin() + static_cast<ptrdiff_t>(c.start + c.count));
}

// y[j] += w * x[j], two elements at a time: each element sees the same product and sum.
void add_scaled(double* y, const double* x, double w, size_t n) {
    const __m128d vw = _mm_set1_pd(w);
    size_t j = 0;
    // The target starts q elements into a column, so 16-byte alignment cannot be assumed and the
    // loads and stores are the unaligned ones.
    for (; j + 2 <= n; j += 2)
        _mm_storeu_pd(y + j, _mm_add_pd(_mm_loadu_pd(y + j), _mm_mul_pd(_mm_loadu_pd(x + j), vw)));
    for (; j < n; ++j) y[j] += x[j] * w;
}

// Outputs [k_begin, k_end) of the full convolution of a (na) and b (nb): out[k] starts at +0 and adds
// a[i] * b[k - i] for i ascending over the i that both index, one rounding per product and per sum
// (no fused multiply-add). A block of W = lanes x R neighbouring outputs sits in R vector registers
// while i runs; where only some of a block's outputs take term i, the others keep their sums by a
// select (never a product with a zero, which a non-finite a[i] would turn into NaN). `bp` is b with
// W zeros on either side, so that the loads of those terms stay inside it.
template <class V, class M, int R>
void direct_sums(const double* a, size_t na, const double* bp, size_t nb, double* out, size_t k_begin, size_t k_end) {
    constexpr size_t L = sizeof(V) / sizeof(double);
    constexpr size_t W = L * R;
    // Holds 0, 1, 2 and so on, so that lane + r * L gives each output's offset from k0 within the
    // block.
    M lane{};
    for (size_t j = 0; j < L; ++j) lane[j] = static_cast<int64_t>(j);
    // Loads through a reference: a function returning a wide vector would change its ABI.
    const auto load = [](V& v, const double* p) { __builtin_memcpy(&v, p, sizeof(V)); };
    size_t k0 = k_begin;
    for (; k0 + W <= k_end; k0 += W) {
        const size_t kl = k0 + W - 1;
        // The first and last i that any output of the block uses. Take na = 100, nb = 20, W = 16
        // and k0 = 32: the block covers outputs 32 to 47, i_lo is 32 - 19 = 13 and i_hi is 47.
        const size_t i_lo = k0 >= nb - 1 ? k0 - (nb - 1) : 0;
        const size_t i_hi = std::min(kl, na - 1);
        // Every output of the block takes the terms i in [whole_lo, whole_hi].
        const size_t whole_lo = std::max(i_lo, kl >= nb - 1 ? kl - (nb - 1) : 0);
        // In the same example whole_lo is 47 - 19 = 28 and whole_hi is 32, so terms 28 to 32 need
        // no mask, while 13 to 27 and 33 to 47 reach only part of the block.
        const size_t whole_hi = std::min(k0, i_hi);
        V acc[R];
        _Pragma("GCC unroll 16") for (int r = 0; r < R; ++r) acc[r] = V{};
        const auto masked = [&](size_t i) {
            const V w = V{} + a[i];
            const double* row = bp + W + (k0 - i);  // row[j] = b[k0 + j - i]
            // Signed, because lo is negative when i lies below k0. Offsets lo to hi are the
            // outputs for which b has an element: in the example i = 13 gives -19 to 0, so only
            // the first output takes the term, and i = 40 gives 8 to 27, so offsets 8 to 15 do.
            const int64_t lo = static_cast<int64_t>(i) - static_cast<int64_t>(k0);
            const int64_t hi = lo + static_cast<int64_t>(nb) - 1;
            _Pragma("GCC unroll 16") for (int r = 0; r < R; ++r) {
                const M k = lane + static_cast<int64_t>(r * L);
                const M take = (k >= lo) & (k <= hi);
                V x;
                load(x, row + r * L);
                acc[r] = take ? acc[r] + x * w : acc[r];
            }
        };
        // Happens, for instance, when b is shorter than the block. With nb = 5, na = 100, W = 16
        // and k0 = 32, whole_lo is 43 and whole_hi is 32; the three loops of the other branch
        // would then add terms 33 to 42 twice.
        if (whole_lo > whole_hi) {
            for (size_t i = i_lo; i <= i_hi; ++i) masked(i);
        } else {
            for (size_t i = i_lo; i < whole_lo; ++i) masked(i);
            for (size_t i = whole_lo; i <= whole_hi; ++i) {
                const V w = V{} + a[i];
                const double* row = bp + W + (k0 - i);
                _Pragma("GCC unroll 16") for (int r = 0; r < R; ++r) {
                    V x;
                    load(x, row + r * L);
                    acc[r] = acc[r] + x * w;
                }
            }
            for (size_t i = whole_hi + 1; i <= i_hi; ++i) masked(i);
        }
        _Pragma("GCC unroll 16") for (int r = 0; r < R; ++r) __builtin_memcpy(out + (k0 - k_begin) + r * L, &acc[r], sizeof(V));
    }
    // Fewer than W outputs are left. Each adds its terms in the same ascending order of i as a
    // block does.
    for (; k0 < k_end; ++k0) {
        const size_t i_lo = k0 >= nb - 1 ? k0 - (nb - 1) : 0;
        const size_t i_hi = std::min(k0, na - 1);
        double acc = 0.0;
        for (size_t i = i_lo; i <= i_hi; ++i) acc += a[i] * bp[W + k0 - i];
        out[k0 - k_begin] = acc;
    }
}

using V2 = double __attribute__((vector_size(16)));
using M2 = int64_t __attribute__((vector_size(16)));
constexpr int kRows2 = 8;
// Eight registers of four lanes make a block of 32 outputs, against 16 with two lanes. kPad
// follows from this one, so a change that makes the two-lane block the wider must change kPad as
// well.
constexpr int kRows4 = 8;
constexpr size_t kPad = 4 * kRows4;  // the widest block of either clone

__attribute__((flatten)) void direct_sums_baseline(const double* a, size_t na, const double* bp, size_t nb, double* out, size_t k_begin,
                          size_t k_end) {
    direct_sums<V2, M2, kRows2>(a, na, bp, nb, out, k_begin, k_end);
}

#if MARVEX_HAS_AVX2_CLONES
// Code from here to the matching end marker may use the wider unit, so it must be called only
// after the run-time check in kept_real.
MARVEX_AVX2_BEGIN
using V4 = double __attribute__((vector_size(32)));
using M4 = int64_t __attribute__((vector_size(32)));
// Flattened, so that the template and its lambdas are compiled for the wider unit too.
__attribute__((flatten)) void direct_sums_wide(const double* a, size_t na, const double* bp, size_t nb, double* out, size_t k_begin,
                      size_t k_end) {
    direct_sums<V4, M4, kRows4>(a, na, bp, nb, out, k_begin, k_end);
}
MARVEX_AVX2_END
#endif

// The kept outputs of the full real convolution.
std::vector<double> kept_real(std::span<const double> a, std::span<const double> b, Crop c) {
    // One padded copy of b serves both clones, with kPad zeros before and after it.
    std::vector<double> bp(b.size() + 2 * kPad, 0.0);
    std::copy(b.begin(), b.end(), bp.begin() + kPad);
    std::vector<double> out(c.count);
    const size_t end = c.start + c.count;
#if MARVEX_HAS_AVX2_CLONES
    if (common::simd::wide()) {
        // direct_sums expects b[0] exactly W elements after the pointer it gets. The wide block
        // has W = 32 = kPad, so the offset is 0; the baseline block has W = 16 and starts 16
        // elements in.
        direct_sums_wide(a.data(), a.size(), bp.data() + (kPad - 4 * kRows4), b.size(), out.data(), c.start, end);
        return out;
    }
#endif
    direct_sums_baseline(a.data(), a.size(), bp.data() + (kPad - 2 * kRows2), b.size(), out.data(), c.start, end);
    return out;
}

// The complex product (ar br - ai bi, ar bi + ai br), each part added to the accumulator's part.
inline void add_product(double* acc, Complex x, Complex y) {
    // Written out in real arithmetic because the complex operator of the standard library may
    // treat NaN results specially, which would change both the values and the cost.
    acc[0] += x.real() * y.real() - x.imag() * y.imag();
    acc[1] += x.real() * y.imag() + x.imag() * y.real();
}

// Needs both inputs non-empty, since the size is a sum minus one. It computes every output, and
// the caller crops afterwards, whereas the real path computes only the kept ones.
std::vector<Complex> full_complex(std::span<const Complex> a, std::span<const Complex> b) {
    std::vector<Complex> acc(a.size() + b.size() - 1);
    // The standard lets an array of std::complex<double> be accessed as doubles, real part first,
    // so output k has its parts at 2k and 2k + 1.
    double* out = reinterpret_cast<double*>(acc.data());
    for (size_t i = 0; i < a.size(); ++i) {
        for (size_t j = 0; j < b.size(); ++j) add_product(out + 2 * (i + j), a[i], b[j]);
    }
    return acc;
}

// F(t + k, l + i) += X(t, l) * K(k, i). For each element of F the products arrive in the order of
// the nest l, t, i, k; the nest l, i, k descending, t ascending meets them in that same order and
// runs its inner loop down a whole column.
std::vector<double> full_2d_real(const double* x, uint64_t xr, uint64_t xc, const double* k, uint64_t kr, uint64_t kc) {
    const uint64_t fr = xr + kr - 1, fc = xc + kc - 1;
    std::vector<double> f(fr * fc, 0.0);
    for (uint64_t l = 0; l < xc; ++l) {
        const double* column = x + l * xr;
        for (uint64_t i = 0; i < kc; ++i) {
            double* target = f.data() + (l + i) * fr;
            // Descending q makes t ascend for a fixed output row: with kr = 3, row 2 receives t =
            // 0 from q = 2, then t = 1 and t = 2. Reversing the loop would change the order of the
            // sums and so their rounding.
            for (uint64_t q = kr; q-- > 0;) add_scaled(target + q, column, k[q + i * kr], xr);
        }
    }
    return f;
}

std::vector<Complex> full_2d_complex(const Complex* x, uint64_t xr, uint64_t xc, const Complex* k, uint64_t kr,
                                     uint64_t kc) {
    const uint64_t fr = xr + kr - 1, fc = xc + kc - 1;
    std::vector<Complex> f(fr * fc);
    double* out = reinterpret_cast<double*>(f.data());
    for (uint64_t l = 0; l < xc; ++l) {
        for (uint64_t i = 0; i < kc; ++i) {
            // Same descending order as in the real version, for the same order of sums.
            for (uint64_t q = kr; q-- > 0;) {
                const Complex w = k[q + i * kr];
                for (uint64_t t = 0; t < xr; ++t) add_product(out + 2 * ((t + q) + (l + i) * fr), x[t + l * xr], w);
            }
        }
    }
    return f;
}

// Copies a rectangle column by column out of column-major storage, where fr is the full height and
// so the distance between columns. The rectangle must lie inside f; nothing here checks it.
template <class T>
std::vector<T> crop_matrix(const std::vector<T>& f, uint64_t fr, uint64_t r0, uint64_t rows, uint64_t c0,
                           uint64_t cols) {
    std::vector<T> out;
    out.reserve(rows * cols);
    for (uint64_t c = 0; c < cols; ++c) {
        const T* from = f.data() + (c0 + c) * fr + r0;
        out.insert(out.end(), from, from + rows);
    }
    return out;
}

// Reads a scalar from an integer, a number, a bool or a one-element tensor. Anything else clears
// ok, and the returned 0 then carries no meaning. Sign and finiteness are left to the caller.
double window_number(const Value& v, bool& ok) {
    ok = true;
    switch (v.kind()) {
        case Value::Kind::Int: return static_cast<double>(v.as<IntValue>().to_i64());
        case Value::Kind::Num: return v.as<double>();
        case Value::Kind::Bool: return v.as<bool>() ? 1.0 : 0.0;
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() == 1) return v.as<Tensor>().data[0];
            break;
        default: break;
    }
    ok = false;
    return 0;
}

}  // namespace common_detail

std::optional<ConvShape> conv_shape_from_text(std::string_view text) {
    // Case and surrounding space are ignored, so " Same " is accepted; words other than the three
    // give no value and leave the error to the caller.
    const std::string word = ascii_lower(trim_unicode_space(text));
    if (word == "full") return ConvShape::Full;
    if (word == "same") return ConvShape::Same;
    if (word == "valid") return ConvShape::Valid;
    return std::nullopt;
}

VectorOrientation classify(uint64_t count, uint64_t rows, uint64_t cols) {
    // Tested first, so that a 1-by-0 shape counts as Empty and not as Row.
    if (count == 0) return VectorOrientation::Empty;
    if (rows == 1) return cols == 1 ? VectorOrientation::Scalar : VectorOrientation::Row;
    if (rows >= 2 && cols == 1) return VectorOrientation::Column;
    return VectorOrientation::Other;
}

std::pair<uint64_t, VectorOrientation> shape_orientation(std::span<const uint64_t> shape) {
    const uint64_t n = marvex_builtins::element_count(shape);
    // An empty shape is reported as one element without a vector orientation. A single dimension
    // is read as a row, so [4] gives 4 and Row. Dimensions after the second affect only the
    // element count.
    if (shape.empty()) return {1, VectorOrientation::Other};
    if (shape.size() == 1) return {n, classify(n, 1, shape[0])};
    return {n, classify(n, shape[0], shape[1])};
}

// The counterpart of shape_orientation for types, where dimensions may be unknown. It names an
// orientation only when the known dimensions prove it, and otherwise answers Other.
VectorOrientation type_orientation(const Type& t) {
    switch (t.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool: return VectorOrientation::Scalar;
        case Type::Kind::Tensor:
        case Type::Kind::Logical: break;
        default: return VectorOrientation::Other;
    }
    const marvex_builtins::SymbolicShape& s =
        t.kind() == Type::Kind::Tensor ? t.get_if<Type::Tensor>()->shape : t.get_if<Type::Logical>()->shape;
    if (!s) return VectorOrientation::Other;
    marvex_builtins::Dims dims = *s;
    if (dims.empty()) dims = {1, 1};
    if (dims.size() == 1) dims.insert(dims.begin(), 1);
    // Emptiness is decided only when every dimension is known; an unknown one skips the test.
    if (std::ranges::all_of(dims, [](const marvex_builtins::Dim& d) { return d.has_value(); })) {
        uint64_t product = 1;
        for (const auto& d : dims) product *= *d;
        if (product == 0) return VectorOrientation::Empty;
    }
    const marvex_builtins::Dim rows = dims[0], cols = dims[1];
    // The open dimension must be known to be at least 2: a 1-by-unknown shape could turn out to be
    // a scalar or empty, so it ends as Other.
    if (rows == 1u && cols && *cols >= 2) return VectorOrientation::Row;
    if (rows && *rows >= 2 && cols == 1u) return VectorOrientation::Column;
    if (rows == 1u && cols == 1u) return VectorOrientation::Scalar;
    return VectorOrientation::Other;
}

Type vector_result_type(bool determined, uint64_t n, bool column) {
    // An undetermined length becomes an open dimension and n is ignored; the other dimension is
    // still known to be 1.
    const marvex_builtins::Dim len = determined ? marvex_builtins::Dim(n) : std::nullopt;
    return Type::Tensor{column ? marvex_builtins::Dims{len, 1} : marvex_builtins::Dims{1, len}};
}

bool keeps_imaginary(std::span<const Complex> values) {
    // The negated comparison makes a NaN imaginary part count as present, which a plain "greater
    // than" would miss. A part of 1e-13 is treated as zero, and an empty list gives false.
    return std::ranges::any_of(values, [](const Complex& z) { return !(std::fabs(z.imag()) <= 1e-12); });
}

std::vector<Complex> SignalData::widened() const {
    // Returns a copy in either case; real samples get a zero imaginary part.
    if (complex) return values;
    return std::vector<Complex>(real.begin(), real.end());
}

SignalData convolve(const SignalData& a, const SignalData& b, ConvShape shape) {
    using namespace common_detail;
    SignalData out;
    // An empty operand gives an empty result for every shape, with only the complex flag carried
    // over. This must come before crop_1d, whose size arithmetic needs non-empty inputs.
    if (a.size() == 0 || b.size() == 0) {
        out.complex = a.complex || b.complex;
        return out;
    }
    const Crop c = crop_1d(a.size(), b.size(), shape);
    if (!a.complex && !b.complex) {
        out.real = kept_real(a.real, b.real, c);
        return out;
    }
    out.complex = true;
    const std::vector<Complex> wa = a.widened(), wb = b.widened();
    out.values = kept(full_complex(wa, wb), c);
    return out;
}

Matrix convolve2d(const Matrix& x, const Matrix& k, ConvShape shape) {
    using namespace common_detail;
    Matrix out;
    const bool cplx = x.data.complex || k.data.complex;
    out.data.complex = cplx;
    if (x.rows == 0 || x.cols == 0 || k.rows == 0 || k.cols == 0) {
        // With an empty operand, Same still promises the size of x, so it returns that many zeros;
        // Full and Valid return the matrix with no elements added.
        if (shape == ConvShape::Same) {
            out.rows = x.rows;
            out.cols = x.cols;
            if (cplx) {
                out.data.values.assign(x.rows * x.cols, Complex());
            } else {
                out.data.real.assign(x.rows * x.cols, 0.0);
            }
        }
        return out;
    }
    // For a 5-by-5 x and a 3-by-3 k the full result is 7-by-7. Same takes 5-by-5 from offset 1,
    // and Valid takes 3-by-3 from offset 2.
    const uint64_t fr = x.rows + k.rows - 1, fc = x.cols + k.cols - 1;
    uint64_t r0 = 0, c0 = 0;
    out.rows = fr;
    out.cols = fc;
    if (shape == ConvShape::Same) {
        r0 = (k.rows - 1) / 2;
        c0 = (k.cols - 1) / 2;
        out.rows = x.rows;
        out.cols = x.cols;
    } else if (shape == ConvShape::Valid) {
        // Being smaller than the kernel in one direction is enough for an empty result. The test
        // must precede the subtractions below, which would wrap.
        if (x.rows < k.rows || x.cols < k.cols) {
            out.rows = out.cols = 0;
            return out;
        }
        r0 = k.rows - 1;
        c0 = k.cols - 1;
        out.rows = x.rows - k.rows + 1;
        out.cols = x.cols - k.cols + 1;
    }
    const bool whole = shape == ConvShape::Full;
    if (!cplx) {
        std::vector<double> f = full_2d_real(x.data.real.data(), x.rows, x.cols, k.data.real.data(), k.rows, k.cols);
        out.data.real = whole ? std::move(f) : crop_matrix(f, fr, r0, out.rows, c0, out.cols);
        return out;
    }
    const std::vector<Complex> wx = x.data.widened(), wk = k.data.widened();
    std::vector<Complex> f = full_2d_complex(wx.data(), x.rows, x.cols, wk.data(), k.rows, k.cols);
    out.data.values = whole ? std::move(f) : crop_matrix(f, fr, r0, out.rows, c0, out.cols);
    return out;
}

Matrix outer_product(const SignalData& u, const SignalData& v) {
    Matrix out{{}, u.size(), v.size()};
    if (!u.complex && !v.complex) {
        out.data.real.reserve(u.size() * v.size());
        // v runs on the outside because storage is column-major: u = [1 2] and v = [3 4 5] give a
        // 2-by-3 matrix stored as 3, 6, 4, 8, 5, 10. If either input is empty, the data is empty
        // but both sizes are kept.
        for (double y : v.real) {
            for (double x : u.real) out.data.real.push_back(x * y);
        }
        return out;
    }
    out.data.complex = true;
    const std::vector<Complex> wu = u.widened(), wv = v.widened();
    out.data.values.reserve(wu.size() * wv.size());
    for (const Complex& y : wv) {
        for (const Complex& x : wu) {
            out.data.values.emplace_back(x.real() * y.real() - x.imag() * y.imag(),
                                         x.real() * y.imag() + x.imag() * y.real());
        }
    }
    return out;
}

qv::Result<WindowArgs, WindowArgError> parse_window_args(const Value& length, std::span<const Value> options,
                                                         bool precision_words) {
    bool ok = false;
    const double x = common_detail::window_number(length, ok);
    // The sign is tested before rounding, so -0.3 is rejected and does not become 0.
    if (!ok || !std::isfinite(x) || x < 0) return qv::fail(WindowArgError{WindowArgKind::InvalidLength, {}});
    WindowArgs args;
    const double r = std::round(x);
    // Halves round away from zero, so 2.5 gives 3. Values from 2^64 up are clamped, since
    // converting them to uint64_t would be undefined.
    args.n = r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r);
    for (const Value& option : options) {
        std::string text;
        if (const auto* s = option.get_if<std::string>()) {
            text = *s;
        } else if (const auto* c = option.get_if<CharArray>()) {
            // The rows of a character array are joined in order into one word.
            for (uint64_t row = 0; row < c->rows; ++row) text += c->row_text(row);
        } else {
            return qv::fail(WindowArgError{WindowArgKind::InvalidOption, {}});
        }
        text = ascii_lower(text);
        if (text == "symmetric" || text == "periodic") {
            args.periodic = text == "periodic";
        } else if (precision_words && (text == "double" || text == "single")) {
            // Without precision_words these two words fall through to the unknown-option error,
            // which carries the lowercased text.
            args.single = text == "single";
        } else {
            return qv::fail(WindowArgError{WindowArgKind::UnknownOption, std::move(text)});
        }
    }
    return args;
}

Type window_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    using marvex_builtins::Dim;
    using marvex_builtins::Dims;
    if (args.empty()) return Type::Any{};
    if (!ctx.tokens.empty()) {
        if (const double* v = ctx.tokens[0].as_number(); v && std::isfinite(*v)) {
            const double r = std::round(*v);
            // Only a constant within 1e-9 of a whole number fixes the length: 8 gives 8-by-1,
            // while 2.5 falls through to the type rules below and leaves the length open.
            if (r >= 0 && std::fabs(*v - r) <= 1e-9) {
                return Type::Tensor{Dims{r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r), 1}};
            }
        } else if (const bool* b = ctx.tokens[0].as_bool()) {
            return Type::Tensor{Dims{*b ? 1u : 0u, 1}};
        }
    }
    const Type open = Type::Tensor{Dims{std::nullopt, 1}};
    switch (args[0].kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool:
        case Type::Kind::Any: return open;
        case Type::Kind::Tensor:
        case Type::Kind::Logical: {
            const std::optional<uint64_t> n = common::type_element_count(args[0]);
            if (!n) return open;  // no dimension list, or an open dimension
            // A one-element array works as a length whose value is not known here. Other known
            // counts are refused by the parser, so no window type is promised.
            return *n == 1 ? open : Type(Type::Any{});
        }
        default: return Type::Any{};
    }
}

// Parses the arguments, offers the work to the device and otherwise samples on the host. The spec
// supplies what differs between windows: the error rows, the device hook and the sample formula.
BuiltinResult window_builtin(const WindowSpec& spec, BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // These values index the error table of the spec, so each window's table must list its rows in
    // this order.
    enum Row { kInvalidLength, kInvalidOption, kUnknownOption, kInternal };
    const auto fail = [&](const WindowArgError& f) {
        switch (f.kind) {
            case WindowArgKind::InvalidLength: return spec.errors.row(kInvalidLength);
            case WindowArgKind::InvalidOption: return spec.errors.row(kInvalidOption);
            case WindowArgKind::UnknownOption: return spec.errors.row(kUnknownOption, "'" + f.detail + "'");
            case WindowArgKind::Internal: break;
        }
        return spec.errors.row(kInternal, f.detail);
    };
    auto parsed = parse_window_args(args[0], std::span(args).subspan(1), spec.precision_words);
    if (!parsed) return qv::fail(fail(parsed.error()));
    const WindowArgs w = *parsed;
    const auto precision = w.single ? marvex_builtins::ProviderPrecision::F32 : marvex_builtins::ProviderPrecision::F64;
    // Lengths 0 and 1 stay on the host, which handles them without the formula. A provider of
    // another precision is passed over, and a failed device call drops its error and continues
    // below.
    if (w.n >= 2) {
        auto* p = marvex_builtins::current_accel_provider();
        if (p && p->precision() == precision) {
            if (auto h = spec.device(*p, w.n, w.periodic)) {
                if (spec.record_precision) marvex_builtins::set_handle_precision(*h, precision);
                return Value(std::move(*h));
            }
        }
    }
    std::vector<double> samples;
    if (w.n == 1) {
        samples.push_back(1.0);
    } else if (w.n >= 2) {
        // Checked before reserving, so that a huge length, such as one clamped by the parser, is
        // reported as an error and not attempted.
        if (!common::output_fits(w.n, sizeof(double))) {
            return qv::fail(fail({WindowArgKind::Internal, "window length is too large"}));
        }
        // Symmetric sampling ends on the full turn and periodic sampling stops one step short. For
        // n = 4 the angles are 0, 2pi/3, 4pi/3 and 2pi with denominator 3, but 0, pi/2, pi and
        // 3pi/2 with denominator 4. Length 1 would divide by zero in the symmetric case, hence its
        // own branch.
        const double denominator = static_cast<double>(w.periodic ? w.n : w.n - 1);
        samples.reserve(w.n);
        for (uint64_t j = 0; j < w.n; ++j) {
            samples.push_back(spec.sample((static_cast<double>(j) * 6.283185307179586) / denominator));
        }
    }
    auto t = marvex_builtins::make_tensor_with_dtype(std::move(samples), {w.n, 1},
                                                     w.single ? NumericDType::F32 : NumericDType::F64);
    if (!t) return qv::fail(fail({WindowArgKind::Internal, t.error()}));
    return Value(std::move(*t));
}

void log_fallback(int level, std::string_view target, const std::string& message) {
    // Level 0 means trace and any other number means debug. The message is already built by the
    // time of the call, so the check saves only the write.
    const auto l = level == 0 ? qv::log::Level::trace : qv::log::Level::debug;
    if (qv::log::enabled(l)) qv::log::write(l, target, message);
}

}  // namespace marvex_runtime::builtins::math::signal
