// The transform along one dimension and its two- and N-dimensional passes.
//
// Every lane of the input is first copied, padded with zeros or truncated, into the result buffer in
// its final layout (one write per element, nothing zero-filled first); the engine then transforms
// the buffer in place with one plan for the call. Lanes that are contiguous go to the engine at
// once; strided lanes are gathered a block at a time into a small buffer where each block's lanes
// sit side by side, so that the engine reads whole cache lines.
#include <algorithm>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/fft_engine.hpp"
#include "marvex/marvex-runtime/builtins/common/strided_gather.hpp"
#include "marvex/marvex-runtime/builtins/math/fft/common.hpp"

namespace marvex_runtime::builtins::math::fft {

namespace transform_detail {

namespace engine = common::fft_engine;

// Lanes gathered at a time for a strided dimension.
constexpr uint64_t kBlock = 16;

uint64_t saturating_product(std::span<const uint64_t> extents) {
    uint64_t p = 1;
    for (uint64_t e : extents) {
        if (__builtin_mul_overflow(p, e, &p)) return UINT64_MAX;
    }
    return p;
}

// Removes trailing 1s while the shape is longer than `min_rank`; an empty shape becomes [1].
void trim_trailing_singletons(Shape& shape, size_t min_rank) {
    while (shape.size() > min_rank && shape.back() == 1) shape.pop_back();
    if (shape.empty()) shape.push_back(1);
}

Fallible<ComplexTensor> empty_result(Shape shape, std::string_view name) {
    auto t = marvex_builtins::make_complex_tensor({}, std::move(shape));
    if (!t) return qv::fail(named_error(name, t.error()));
    return std::move(*t);
}

// The lanes of `in` (extent L along the dimension, `inner` lanes before it, `outer` blocks after it)
// copied into a new buffer with extent N: the first min(N, L) elements of each lane, then zeros.
template <class T>
std::vector<Complex> padded_copy(const T* in, size_t size, uint64_t L, uint64_t N, uint64_t inner, uint64_t outer) {
    std::vector<Complex> out;
    out.reserve(N * inner * outer);
    marvex_builtins::advise_huge_pages(out.data(), N * inner * outer * sizeof(Complex));
    const uint64_t copy = std::min(N, L);
    for (uint64_t o = 0; o < outer; ++o) {
        const uint64_t base = o * L * inner;
        for (uint64_t k = 0; k < copy; ++k) {
            const uint64_t start = base + k * inner;
            const uint64_t stop = std::min<uint64_t>(start + inner, std::max<uint64_t>(size, start));
            out.insert(out.end(), in + start, in + stop);
            out.resize(out.size() + (start + inner - stop));  // positions beyond the data stay 0
        }
        out.resize(out.size() + (N - copy) * inner);
    }
    return out;
}

void scale(std::span<Complex> data, double s) {
    for (Complex& z : data) z = {z.real() * s, z.imag() * s};
}

// Contiguous lanes: one plan over all of them, in place.
Fallible<bool> transform_contiguous(std::span<Complex> data, uint64_t N, uint64_t lanes, bool inverse) {
    const engine::Dim t{N, 1, 1};
    const engine::Dim loop{lanes, static_cast<int64_t>(N), static_cast<int64_t>(N)};
    const engine::Plan plan = engine::Plan::complex(t, std::span(&loop, 1), data.data(), data.data(), inverse);
    if (!plan) return false;
    plan.run();
    return true;
}

// Strided lanes: blocks of up to kBlock neighbouring lanes moved to a buffer where element k of lane
// j sits at k * width + j, transformed there and moved back.
Fallible<bool> transform_strided(std::span<Complex> data, uint64_t N, uint64_t inner, uint64_t outer, bool inverse,
                                 double s) {
    const uint64_t width = std::min(inner, kBlock);
    std::vector<Complex> block(N * width);
    const auto make_plan = [&](uint64_t w) {
        const engine::Dim t{N, static_cast<int64_t>(w), static_cast<int64_t>(w)};
        const engine::Dim loop{w, 1, 1};
        return engine::Plan::complex(t, std::span(&loop, 1), block.data(), block.data(), inverse);
    };
    const engine::Plan full = make_plan(width);
    const uint64_t rest = inner % width;
    const engine::Plan tail = rest ? make_plan(rest) : engine::Plan();
    if (!full || (rest && !tail)) return false;
    for (uint64_t o = 0; o < outer; ++o) {
        Complex* lanes = data.data() + o * N * inner;
        for (uint64_t i0 = 0; i0 < inner; i0 += width) {
            const uint64_t w = std::min(width, inner - i0);
            for (uint64_t k = 0; k < N; ++k) std::copy_n(lanes + k * inner + i0, w, block.data() + k * w);
            (w == width ? full : tail).run();
            for (uint64_t k = 0; k < N; ++k) {
                const Complex* from = block.data() + k * w;
                Complex* to = lanes + k * inner + i0;
                if (s == 1.0) {
                    std::copy_n(from, w, to);
                } else {
                    for (uint64_t j = 0; j < w; ++j) to[j] = {from[j].real() * s, from[j].imag() * s};
                }
            }
        }
    }
    return true;
}

// Whether n factors into primes up to 13, the lengths whose real-input plans beat complex ones.
bool smooth(uint64_t n) {
    for (uint64_t p : {2, 3, 5, 7, 11, 13}) {
        while (n % p == 0) n /= p;
    }
    return n == 1;
}

// The forward transform of contiguous real lanes (lane o at o * L, its first min(N, L) elements, then
// zeros): the engine's real-input plan gives outputs 0 .. N/2 of each lane, their conjugates fill
// the rest. Empty when the engine refuses the plan.
std::vector<Complex> real_forward(const double* in, uint64_t L, uint64_t N, uint64_t outer) {
    std::vector<double> padded;
    if (L < N) {
        padded.reserve(N * outer);
        for (uint64_t o = 0; o < outer; ++o) {
            padded.insert(padded.end(), in + o * L, in + (o + 1) * L);
            padded.resize(padded.size() + (N - L));
        }
        in = padded.data();
        L = N;
    }
    std::vector<Complex> out;
    out.reserve(N * outer);
    marvex_builtins::advise_huge_pages(out.data(), N * outer * sizeof(Complex));
    out.resize(N * outer);
    const engine::Dim t{N, 1, 1};
    const engine::Dim loop{outer, static_cast<int64_t>(L), static_cast<int64_t>(N)};
    const engine::Plan plan =
        engine::Plan::real_to_complex(t, std::span(&loop, 1), const_cast<double*>(in), out.data());
    if (!plan) return {};
    plan.run();
    for (uint64_t o = 0; o < outer; ++o) {
        Complex* lane = out.data() + o * N;
        for (uint64_t k = N / 2 + 1; k < N; ++k) lane[k] = std::conj(lane[N - k]);
    }
    return out;
}

}  // namespace transform_detail

Fallible<ComplexTensor> fft_along_dimension(FftInput in, Length n_arg, Length dim, bool inverse,
                                            std::string_view name) {
    using namespace transform_detail;
    Shape shape = std::move(in.shape);
    const size_t rank = shape.size();
    if (rank == 0 || shape == Shape{1} || shape == Shape{1, 1}) shape = {1, 1};
    if (dim && *dim == 0) return qv::fail(named_error(name, "dimension must be >= 1"));
    size_t d = 0;
    if (dim) {
        d = *dim - 1;
    } else {
        const auto it = std::ranges::find_if(shape, [](uint64_t e) { return e != 1; });
        d = it == shape.end() ? 0 : static_cast<size_t>(it - shape.begin());
    }
    // A dimension past every real one only ever adds a trailing extent of 1.
    if (d >= shape.size()) {
        if (d > (uint64_t{1} << 20)) return qv::fail(named_error(name, "dimension is too large"));
        shape.resize(d + 1, 1);
    }
    const uint64_t L = shape[d];
    const uint64_t N = n_arg.value_or(L);
    if (N == 0) {
        shape[d] = 0;
        trim_trailing_singletons(shape, rank);
        return empty_result(std::move(shape), name);
    }
    const uint64_t inner = saturating_product(std::span(shape).first(d));
    const uint64_t outer = saturating_product(std::span(shape).subspan(d + 1));
    uint64_t lanes = 0, total = 0;
    const bool fits = !__builtin_mul_overflow(inner, outer, &lanes) && !__builtin_mul_overflow(N, lanes, &total) &&
                      common::output_fits(total, sizeof(Complex));
    shape[d] = N;
    trim_trailing_singletons(shape, std::max(rank, d + 1));
    if (lanes == 0) return empty_result(std::move(shape), name);
    if (!fits) return qv::fail(named_error(name, "transform result is too large"));

    if (!in.complex && !inverse && inner == 1 && N > 1 && in.real.size() == L * outer && smooth(N)) {
        std::vector<Complex> out = real_forward(in.real.data(), L, N, outer);
        if (!out.empty()) {
            auto t = marvex_builtins::make_complex_tensor(std::move(out), std::move(shape));
            if (!t) return qv::fail(named_error(name, t.error()));
            return std::move(*t);
        }
    }
    // Complex data of the result's size that no other value holds (the first pass of fft2, say) is
    // transformed where it lies; otherwise into a padded or truncated copy.
    marvex_builtins::CowVec<Complex> out;
    if (in.complex && N == L && in.values.size() == total && in.values.unique()) {
        out = std::move(in.values);
    } else {
        out = in.complex ? padded_copy(in.values.data(), in.values.size(), L, N, inner, outer)
                         : padded_copy(in.real.data(), in.real.size(), L, N, inner, outer);
    }
    in = FftInput{};  // the input's buffer is released before the transform runs
    const std::span<Complex> data = out.mut();
    const double s = inverse ? 1.0 / static_cast<double>(N) : 1.0;
    if (N > 1) {
        const bool planned = inner == 1 ? QV_TRY(transform_contiguous(data, N, outer, inverse))
                                        : QV_TRY(transform_strided(data, N, inner, outer, inverse, s));
        if (!planned) return qv::fail(named_error(name, "the FFT engine could not plan the transform"));
        if (inner == 1 && inverse) scale(data, s);
    }
    auto t = marvex_builtins::make_complex_tensor(std::move(out), std::move(shape));
    if (!t) return qv::fail(named_error(name, t.error()));
    return std::move(*t);
}

Fallible<ComplexTensor> fft2_passes(FftInput in, Length m, Length n, bool inverse, std::string_view name) {
    ComplexTensor first = QV_TRY(fft_along_dimension(std::move(in), m, 1, inverse, name));
    return fft_along_dimension(FftInput::of(std::move(first)), n, 2, inverse, name);
}

Fallible<ComplexTensor> fftn_passes(FftInput in, const std::optional<std::vector<uint64_t>>& sizes, bool inverse,
                                    std::string_view name) {
    const size_t passes = sizes ? sizes->size() : std::max<size_t>(in.shape.size(), 1);
    if (passes == 0) return tensor_to_complex_tensor(std::move(in), name);
    ComplexTensor result;
    FftInput current = std::move(in);
    for (size_t k = 0; k < passes; ++k) {
        const Length length = sizes ? Length((*sizes)[k]) : std::nullopt;
        result = QV_TRY(fft_along_dimension(std::move(current), length, k + 1, inverse, name));
        if (k + 1 < passes) current = FftInput::of(std::move(result));
    }
    return result;
}

}  // namespace marvex_runtime::builtins::math::fft
