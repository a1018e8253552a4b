// The axis-reduction frame: folds every element of a column-major array into the output slot its
// kept coordinates select, each slot in increasing linear index, with no per-element division.
//
// The plan drops extents of 1 and merges neighbouring axes that are both reduced or both kept, so
// the array reads as alternating groups. The walk then takes one of two inner loops:
//  - the first group reduced: each slot's run is contiguous; several slots (neighbouring columns)
//    are advanced together, each still in its own order;
//  - the first group kept: a contiguous run feeds as many consecutive slots, element by element,
//    four runs of the reduced group after it per pass over the slots.
// An odometer over the outer groups moves the slot base by the kept strides (carry, no division).
//
// An Op gives the element type `In`, the slot accumulator `Acc`, a second per-slot `double` (a NaN
// flag, a count) and `static void fold(Acc&, double& aux, In x)`; an Op that leaves `aux` alone
// keeps the loops free of it. Templates: include this header
// only where a reduction kernel is instantiated.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "marvex/marvex-runtime/builtins/common/vector_width.hpp"

namespace marvex_runtime::builtins::math::reduction {

struct AxisPlan {
    std::vector<uint64_t> extent;      // merged groups, extents > 1
    std::vector<uint8_t> reduced;      // per group
    std::vector<uint64_t> out_stride;  // per group: 0 when reduced, else the slot stride
    uint64_t slots = 1;                // output slots (0 when a kept extent is 0)
    uint64_t total = 0;                // input elements
    uint64_t slice = 1;                // elements per slot (product of the reduced extents)
};

// `dims` the input extents, `reduced_axes` 0-based (any order, repeats allowed).
AxisPlan plan_axes(std::span<const uint64_t> dims, std::span<const size_t> reduced_axes);

template <class Op>
struct SlotState {
    std::vector<typename Op::Acc> acc;
    std::vector<double> aux;
};

namespace detail {

inline constexpr uint64_t kSlotBlock = 16;

// The inner loops are vectorised across slots (never within one slot's order) whatever the build's
// optimisation level.
#pragma GCC push_options
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

// Slots o .. o + count - 1, slot s's run of `len` elements at x + s * len.
template <class Op>
void fold_columns(SlotState<Op>& st, uint64_t o, const typename Op::In* x, uint64_t len, uint64_t count) {
    uint64_t s = 0;
    for (; s + kSlotBlock <= count; s += kSlotBlock) {
        typename Op::Acc a[kSlotBlock];
        double u[kSlotBlock];
        for (uint64_t b = 0; b < kSlotBlock; ++b) {
            a[b] = st.acc[o + s + b];
            u[b] = st.aux[o + s + b];
        }
        const typename Op::In* base = x + s * len;
        for (uint64_t k = 0; k < len; ++k) {
            for (uint64_t b = 0; b < kSlotBlock; ++b) Op::fold(a[b], u[b], base[b * len + k]);
        }
        for (uint64_t b = 0; b < kSlotBlock; ++b) {
            st.acc[o + s + b] = a[b];
            st.aux[o + s + b] = u[b];
        }
    }
    for (; s < count; ++s) {
        typename Op::Acc a = st.acc[o + s];
        double u = st.aux[o + s];
        const typename Op::In* run = x + s * len;
        for (uint64_t k = 0; k < len; ++k) Op::fold(a, u, run[k]);
        st.acc[o + s] = a;
        st.aux[o + s] = u;
    }
}

// Element i of the run into slot o + i.
template <class Op>
void fold_rows(SlotState<Op>& st, uint64_t o, const typename Op::In* x, uint64_t n) {
    typename Op::Acc* __restrict a = st.acc.data() + o;
    double* __restrict u = st.aux.data() + o;
#pragma GCC ivdep
    for (uint64_t i = 0; i < n; ++i) Op::fold(a[i], u[i], x[i]);
}

// `rows` runs of n, one after another, into slots o .. o + n - 1: four runs per pass over the slots.
template <class Op>
void fold_row_block(SlotState<Op>& st, uint64_t o, const typename Op::In* x, uint64_t n, uint64_t rows) {
    typename Op::Acc* __restrict a = st.acc.data() + o;
    double* __restrict u = st.aux.data() + o;
    uint64_t r = 0;
    for (; r + 4 <= rows; r += 4) {
        const typename Op::In* x0 = x + r * n;
        const typename Op::In* x1 = x0 + n;
        const typename Op::In* x2 = x1 + n;
        const typename Op::In* x3 = x2 + n;
#pragma GCC ivdep
        for (uint64_t i = 0; i < n; ++i) {
            typename Op::Acc acc = a[i];
            double aux = u[i];
            Op::fold(acc, aux, x0[i]);
            Op::fold(acc, aux, x1[i]);
            Op::fold(acc, aux, x2[i]);
            Op::fold(acc, aux, x3[i]);
            a[i] = acc;
            u[i] = aux;
        }
    }
    for (; r < rows; ++r) fold_rows(st, o, x + r * n, n);
}

#pragma GCC pop_options

}  // namespace detail

namespace detail {

template <class Op>
void axis_walk(const AxisPlan& plan, const typename Op::In* data, SlotState<Op>& st) {
    const size_t groups = plan.extent.size();
    if (groups == 0) {  // one element
        detail::fold_rows(st, 0, data, 1);
        return;
    }
    // The inner block: the groups the inner loop covers.
    size_t first_outer;
    uint64_t block;
    const bool columns = plan.reduced[0] != 0;
    const bool row_block = !columns && groups > 1;  // the second group is then reduced
    if (columns || row_block) {
        first_outer = groups > 1 ? 2 : 1;
        block = plan.extent[0] * (groups > 1 ? plan.extent[1] : 1);
    } else {
        first_outer = 1;
        block = plan.extent[0];
    }
    std::vector<uint64_t> counter(groups, 0);
    uint64_t o = 0;
    for (const typename Op::In* x = data; x < data + plan.total; x += block) {
        if (columns) {
            detail::fold_columns(st, o, x, plan.extent[0], groups > 1 ? plan.extent[1] : 1);
        } else if (row_block) {
            detail::fold_row_block(st, o, x, plan.extent[0], plan.extent[1]);
        } else {
            detail::fold_rows(st, o, x, plan.extent[0]);
        }
        for (size_t g = first_outer; g < groups; ++g) {
            o += plan.out_stride[g];
            if (++counter[g] < plan.extent[g]) break;
            o -= plan.out_stride[g] * plan.extent[g];
            counter[g] = 0;
        }
    }
}

}  // namespace detail

// Folds `data` (plan.total elements) into `st`, whose slots the caller has set to the identity; the
// walk runs in the clone of the active vector width (each slot's order is the same in every clone).
template <class Op>
void axis_reduce(const AxisPlan& plan, const typename Op::In* data, SlotState<Op>& st) {
    if (plan.total == 0) return;
    common::simd::run_wide([&] { detail::axis_walk<Op>(plan, data, st); });
}

}  // namespace marvex_runtime::builtins::math::reduction
