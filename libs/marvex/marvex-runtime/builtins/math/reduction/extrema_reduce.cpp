// The host reduction of max and min along dimensions.
#include <algorithm>
#include <variant>

#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/extrema_internal.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

namespace marvex_runtime::builtins::math::reduction::extrema_internal {

bool is_nan(double x) {
    return std::isnan(x);
}
// A complex element counts as NaN when either part is one. The two overloads let the templated
// reduction ask the same question of both element types.
bool is_nan(Cx z) {
    return std::isnan(z.real()) || std::isnan(z.imag());
}

// --- Reduction along dimensions.

#pragma GCC push_options
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

// One reduced dimension of real data, default comparison, NaN included: the lanes of `inner`
// contiguous slots advance together over the `len` positions, each lane in its own order. The
// first NaN of a lane holds it; ties keep the first met, except +0 over -0 (max) and the mirror.
template <bool IsMax>
void reduce_one_dim_real(const double* x, uint64_t inner, uint64_t len, uint64_t outer, bool linear, double* best,
                         double* pos) {
    // A block of `len * inner` contiguous elements feeds `inner` result slots. Reducing the second
    // dimension of a 2-by-3-by-4 array gives inner 2, len 3 and outer 4. `len` must be at least 1,
    // since position 0 is read without a test; the caller settles empty input beforehand.
    for (uint64_t o = 0; o < outer; ++o) {
        const double* base = x + o * len * inner;
        double* b = best + o * inner;
        double* p = pos + o * inner;
        const uint64_t first = o * len * inner;
        if (inner == 1) {
            // One lane: the holder stays in a register; a NaN ends the lane. Blocks that cannot
            // change the holder (every element below it, or above it for min) are passed over
            // after one vector test.
            double cur = base[0];
            uint64_t at = 0;
            auto step = [&](uint64_t k) {
                const double v = base[k];
                // The negated comparison is true for a better number and also for a NaN, so a NaN
                // takes the lane in the same test. Written as `v > cur`, it would let NaN slip by.
                if (IsMax ? !(v <= cur) : !(v >= cur)) {
                    cur = v;
                    at = k;
                } else if (v == cur && v == 0 &&
                           (IsMax ? std::signbit(cur) && !std::signbit(v) : !std::signbit(cur) && std::signbit(v))) {
                    cur = v;
                    at = k;
                }
            };
            constexpr uint64_t kBlock = 16;
            uint64_t k = 1;
            // Blocks start at 1, as element 0 is already the holder. For len 40 they begin at 1
            // and 17, and the loop below handles 33 to 39. `cur == cur` turns false once a NaN is
            // held, which ends both loops.
            for (; k + kBlock <= len && cur == cur; k += kBlock) {
                bool touch = cur == 0;
                // An equal element or a NaN also marks the block, since neither is strictly below
                // (or above) the holder; `step` then decides in order. With a holder of 9, a block
                // whose elements are all under 9 is skipped for max.
                for (uint64_t j = 0; j < kBlock; ++j) touch |= IsMax ? !(base[k + j] < cur) : !(base[k + j] > cur);
                if (!touch) continue;
                for (uint64_t j = 0; j < kBlock && cur == cur; ++j) step(k + j);
            }
            for (; k < len && cur == cur; ++k) step(k);
            b[0] = cur;
            // Here `inner` is 1, so the linear index is the lane's start plus the offset: lane 2
            // of length 4 with the holder at offset 1 gives 8 + 1 + 1 = 10.
            p[0] = static_cast<double>(linear ? first + at + 1 : at + 1);
            continue;
        }
        // The first position seeds the lanes, so the loop below starts at 1 and needs no empty
        // state.
        for (uint64_t i = 0; i < inner; ++i) {
            b[i] = base[i];
            p[i] = linear ? static_cast<double>(first + i + 1) : 1.0;
        }
        for (uint64_t k = 1; k < len; ++k) {
            // `__restrict` promises that input, values and positions do not overlap, which lets
            // the lanes be vectorized. The caller has to pass separate buffers.
            const double* __restrict xk = base + k * inner;
            double* __restrict bb = b;
            double* __restrict pp = p;
            const uint64_t at = first + k * inner;
            const double pk = static_cast<double>(k + 1);
            // Branch-free over the lanes; a held NaN never compares, so it stays.
            auto takes = [](double v, double cur) {
                const bool zero_tie =
                    v == 0 && cur == 0 &&
                    (IsMax ? std::signbit(cur) && !std::signbit(v) : !std::signbit(cur) && std::signbit(v));
                return cur == cur && ((IsMax ? !(v <= cur) : !(v >= cur)) || zero_tie);
            };
            if (linear) {
                for (uint64_t i = 0; i < inner; ++i) {
                    const bool take = takes(xk[i], bb[i]);
                    bb[i] = take ? xk[i] : bb[i];
                    // For inner 2, len 3, o = 1, k = 2 and i = 1, `at` is 6 + 4 = 10 and the index
                    // 12, the last element of a 2-by-3-by-2 array.
                    pp[i] = take ? static_cast<double>(at + i + 1) : pp[i];
                }
                continue;
            }
            for (uint64_t i = 0; i < inner; ++i) {
                const bool take = takes(xk[i], bb[i]);
                bb[i] = take ? xk[i] : bb[i];
                pp[i] = take ? pk : pp[i];
            }
        }
    }
}

#pragma GCC pop_options

// Settles empty input, turns the selection into a sorted list of zero-based dimensions, and lays
// out the result slots. Plain real reductions over one dimension then take the fast kernel, and
// the rest goes element by element through a small state per slot.
template <class T>
qv::Result<Pair, RuntimeError> reduce_array(std::span<const T> x, const Shape& in_shape, const ExtremaOptions& o,
                                            const Context& c) {
    const bool scalar_like = scalar_shaped(in_shape);
    if (x.empty()) {
        // Without elements: nothing is collapsed; "all" and "linear" give 0-by-0 results.
        const Shape shape = o.selection == Selection::All ? Shape{0, 0} : in_shape;
        return build_pair_of(std::vector<T>{}, {}, shape, c);
    }
    // A scalar-like input is treated as having no dimensions: the loops over D do nothing, and its
    // elements meet in one slot of a 1-by-1 result.
    const size_t D = scalar_like ? 0 : in_shape.size();
    std::vector<uint64_t> dims;
    if (!scalar_like) {
        switch (o.selection) {
            case Selection::Default: dims = {default_reduction_dim(in_shape) - 1}; break;
            case Selection::Dim:
                if (o.dims[0] == 0) return qv::fail(c.argument("dimension must be >= 1"));
                // A dimension past the rank leaves the list empty, so no dimension is collapsed
                // and each element becomes its own result.
                if (o.dims[0] <= D) dims = {o.dims[0] - 1};
                break;
            case Selection::VecDim:
                for (uint64_t e : o.dims) {
                    // Entries outside 1 to D are dropped without an error, as there is nothing to
                    // collapse along them.
                    if (e >= 1 && e <= D) dims.push_back(e - 1);
                }
                break;
            case Selection::All:
                for (size_t d = 0; d < D; ++d) dims.push_back(d);
                break;
        }
        // Sorting is needed by the binary search below, and removing duplicates makes `dims.size()
        // == D` mean that the whole array is covered.
        std::sort(dims.begin(), dims.end());
        dims.erase(std::unique(dims.begin(), dims.end()), dims.end());
    }
    const bool covers_all = scalar_like || dims.size() == D;
    Shape out_shape = scalar_like ? Shape{1, 1} : in_shape;
    std::vector<uint64_t> out_stride(D, 0), slice_stride(D, 0);
    uint64_t slots = 1, slice = 1;
    // A kept dimension advances the result slot, a reduced one the position within the slice. For
    // a 2-by-3-by-4 array reduced over dimensions 1 and 3, out_stride is 0 1 0, slice_stride is 1
    // 0 2, there are 3 slots, and positions run from 1 to 8.
    for (size_t d = 0; d < D; ++d) {
        if (std::binary_search(dims.begin(), dims.end(), d)) {
            slice_stride[d] = slice;
            slice *= std::max<uint64_t>(in_shape[d], 1);
            out_shape[d] = 1;
        } else {
            out_stride[d] = slots;
            slots *= in_shape[d];
        }
    }
    // When the whole array is covered, the position in the slice and the linear index are the same
    // number.
    const bool linear = covers_all || o.linear_index;
    if constexpr (std::is_same_v<T, double>) {
        // The kernel knows neither omitted NaN nor another comparison, so just the default case
        // may go there. The input is not empty at this point, so `inner` is at least 1 and `slots
        // / inner` gives the number of outer blocks.
        if (!scalar_like && dims.size() == 1 && o.comparison == Comparison::Auto && !o.omit_nan) {
            const size_t d = dims[0];
            uint64_t inner = 1;
            for (size_t k = 0; k < d; ++k) inner *= in_shape[k];
            std::vector<double> best(slots), pos(slots);
            if (c.spec.is_max) {
                reduce_one_dim_real<true>(x.data(), inner, in_shape[d], slots / inner, linear, best.data(), pos.data());
            } else {
                reduce_one_dim_real<false>(x.data(), inner, in_shape[d], slots / inner, linear, best.data(),
                                           pos.data());
            }
            return build_pair_of(std::move(best), std::move(pos), out_shape, c);
        }
    }
    std::vector<T> best(slots);
    // Positions start as NaN and keep it for slots that receive no number.
    std::vector<double> pos(slots, kNaN);
    std::vector<uint8_t> state(slots, 0);  // 0 empty, 1 held, 2 NaN
    std::vector<uint64_t> sub(D, 0);
    uint64_t slot = 0, spos = 0;
    for (uint64_t e = 0; e < x.size(); ++e) {
        const T v = x[e];
        uint8_t& st = state[slot];
        const double p = static_cast<double>((linear ? e : dims.empty() ? 0 : spos) + 1);
        if (st != 2) {
            if (is_nan(v)) {
                // With NaN omitted, the slot is left as it was, so a later number can still claim
                // it. Otherwise state 2 locks the slot, and the position stays that of its first
                // NaN.
                if (!o.omit_nan) {
                    st = 2;
                    if constexpr (std::is_same_v<T, Cx>) {
                        best[slot] = Cx(kNaN, kNaN);
                    } else {
                        best[slot] = kNaN;
                    }
                    pos[slot] = p;
                }
            } else if (st == 0) {
                st = 1;
                best[slot] = v;
                pos[slot] = p;
            } else {
                bool better;
                if constexpr (std::is_same_v<T, Cx>) {
                    better = complex_better(best[slot], v, o.comparison, c.spec.is_max);
                } else {
                    better = real_better(best[slot], v, o.comparison, c.spec.is_max);
                }
                if (better) {
                    best[slot] = v;
                    pos[slot] = p;
                }
            }
        }
        // Steps the subscripts like an odometer, the first dimension fastest, and keeps `slot` and
        // `spos` in line without recomputing them. For a 2-by-3 array reduced over dimension 2,
        // moving from e = 1 to e = 2 wraps the first subscript, taking slot from 1 back to 0, and
        // then raises spos to 1.
        for (size_t d = 0; d < D; ++d) {
            slot += out_stride[d];
            spos += slice_stride[d];
            if (++sub[d] < in_shape[d]) break;
            slot -= out_stride[d] * in_shape[d];
            spos -= slice_stride[d] * in_shape[d];
            sub[d] = 0;
        }
    }
    for (uint64_t s = 0; s < slots; ++s) {
        // A slot is still empty here when NaN is omitted and it met nothing else; its value
        // becomes NaN, beside the NaN position it began with.
        if (state[s] == 0) {
            if constexpr (std::is_same_v<T, Cx>) {
                best[s] = Cx(kNaN, kNaN);
            } else {
                best[s] = kNaN;
            }
        }
        if (state[s] != 0 && !linear && dims.empty()) pos[s] = 1;
    }
    return build_pair_of(std::move(best), std::move(pos), out_shape, c);
}

qv::Result<Pair, RuntimeError> reduce_host(const Context& c, Value a, const ExtremaOptions& o) {
    // `op` owns the elements that the spans passed below look into, so it has to outlive the
    // reduction.
    Operand op = QV_TRY(operand_from_value(c, std::move(a)));
    if (auto* t = std::get_if<Tensor>(&op)) return reduce_array(t->data.vec(), t->shape, o, c);
    const ComplexTensor& z = std::get<ComplexTensor>(op);
    return reduce_array(z.data.vec(), z.shape, o, c);
}

}  // namespace marvex_runtime::builtins::math::reduction::extrema_internal
